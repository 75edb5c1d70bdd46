\docType{import}
\name{reexports}
\alias{reexports}
\alias{tidy}
\alias{glance}
\alias{augment}
\title{Objects exported from other packages}
\description{
These objects are imported from other packages and exported again, so that
\code{tidy(fit)}, \code{glance(fit)} and \code{augment(fit)} work once quorvane
is attached.
Follow the links for their documentation.
\describe{
  \item{generics}{\code{\link[generics]{tidy}}, \code{\link[generics]{glance}},
    \code{\link[generics]{augment}}}
}
Their methods for quorvane's fits are described in \code{\link{hap-generics}}.
}
\keyword{internal}
