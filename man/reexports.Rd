\docType{import}
\name{reexports}
\alias{reexports}
\alias{tidy}
\alias{glance}
\title{Objects exported from other packages}
\description{
These objects are imported from other packages and exported again, so that
\code{tidy(fit)} and \code{glance(fit)} work once quorvane is attached.
Follow the links for their documentation.
\describe{
  \item{generics}{\code{\link[generics]{tidy}}, \code{\link[generics]{glance}}}
}
Their methods for quorvane's fits are described in \code{\link{hap-generics}}.
}
\keyword{internal}
