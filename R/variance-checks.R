# Variances that can be used: finite and positive.  A variance of exactly 0
# for an estimated parameter means its information was singular (the library
# puts zeros in the inverse there); it is reported as NA, never as 0.

usable_variance <- function(v) is.finite(v) & v > 0

# V with the rows and columns of parameters of unusable variance set to NA.
blank_unusable <- function(V) {
  bad <- !usable_variance(diag(V))
  V[bad, ] <- NA_real_
  V[, bad] <- NA_real_
  V
}
