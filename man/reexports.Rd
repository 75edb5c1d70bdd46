\docType{import}
\name{reexports}
\alias{reexports}
\alias{tidy}
\alias{glance}
\alias{augment}
\alias{survfit}
\title{Objects exported from other packages}
\description{
These objects are imported from other packages and exported again, so that
\code{tidy(fit)}, \code{glance(fit)}, \code{augment(fit)} and
\code{survfit(fit)} work once quorvane is attached.
Follow the links for their documentation.
\describe{
  \item{generics}{\code{\link[generics]{tidy}}, \code{\link[generics]{glance}},
    \code{\link[generics]{augment}}}
  \item{survival}{\code{\link[survival]{survfit}}}
}
Their methods for quorvane's fits are described in \code{\link{hap-generics}}.
}
\keyword{internal}
