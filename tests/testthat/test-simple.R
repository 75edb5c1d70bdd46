# The simple haplotype survival entries.

design_env <- function() {
  env <- new.env()
  env$xone <- function(x, z, h) 1
  env$zfirst <- function(x, z, h) z[1]
  env
}

test_that("with known pairs and x(h) = 1 the fit is Cox regression with a Breslow baseline", {
  d <- simulate_simple(60, function(i) matrix(c(0, 0), 1), function(z, h) exp(0.7 * z))
  env <- design_env()
  fit <- simple_fit(d$times, d$id, x = cbind(d$z), z = cbind(d$z), pairs = d$pairs,
                    npairs = d$npairs, nhap = 1, px = 1, pz = 1,
                    xdesign = quote(xone(x, z, h)), zdesign = quote(zfirst(x, z, h)), env = env)
  cox <- survival::coxph(survival::Surv(d$time, d$status) ~ d$z, ties = "breslow")
  expect_equal(fit$thetaout, unname(coef(cox)), tolerance = 1e-8)
  expect_equal(fit$Iinv[1, 1], cox$var[1, 1], tolerance = 1e-6)
  base <- survival::basehaz(cox, centered = FALSE)
  at <- match(d$times[-1], base$time)
  expect_equal(fit$est[-1, 2], base$hazard[at], tolerance = 1e-7)
  expect_equal(fit$est[, 1], d$times)
  expect_equal(live_blocks(), 0)
})
