# Scans that survive: a checkpoint folder keeps the finished windows, a scan
# killed mid-way and run again gives the table of an uninterrupted one, and
# the windows give the same table on every future backend.

library(survival)

resume_data <- function(n = 100) {
  e <- new.env()
  utils::data("hapsurv", package = "quorvane", envir = e)
  d <- e$hapsurv[seq_len(n), ]
  d$age <- d$age - 50
  d
}

scan_table <- function(s) as.data.frame(unclass(s))

test_that("a scan resumed from its checkpoint reuses the stored windows and refuses other data", {
  d <- resume_data()
  geno <- d[, grep("^snp", names(d))]
  f <- Surv(time, status) ~ age
  whole <- quorvane::hap_scan(geno, window = 2, f, d, id = "id")
  dir <- file.path(withr::local_tempdir(), "scan")
  set.seed(3)
  first <- quorvane::hap_scan(geno, window = 2, f, d, id = "id", checkpoint = dir)
  expect_equal(scan_table(first), scan_table(whole))
  files <- sort(list.files(dir, "^window-"))
  expect_equal(files, sprintf("window-%06d.rds", 1:3))
  # a scan stopped after its first window: the others are run again, the
  # first is read back (a changed value shows it is not refitted)
  unlink(file.path(dir, files[2:3]))
  stored <- readRDS(file.path(dir, files[1]))
  stored$statistic <- -1
  saveRDS(stored, file.path(dir, files[1]))
  again <- quorvane::hap_scan(geno, window = 2, f, d, id = "id", checkpoint = dir)
  expect_equal(again$statistic, c(-1, whole$statistic[2:3]))
  expect_equal(scan_table(again)[-1, ], scan_table(whole)[-1, ])
  # another model, other data or other windows: the folder is refused
  changed <- d
  changed$age[1] <- changed$age[1] + 1
  refused <- "'checkpoint': .* holds the windows of a scan of other genotypes, data, model or windows"
  expect_error(quorvane::hap_scan(geno, window = 2, f, changed, id = "id", checkpoint = dir),
               refused)
  expect_error(quorvane::hap_scan(geno, window = 2, f, d, id = "id", test = "wald",
                                  checkpoint = dir), refused)
  expect_error(quorvane::hap_scan(geno, window = 3, f, d, id = "id", checkpoint = dir), refused)
  other <- withr::local_tempdir()
  writeLines("x", file.path(other, "notes.txt"))
  expect_error(quorvane::hap_scan(geno, window = 2, f, d, id = "id", checkpoint = other),
               "holds other files")
})

test_that("a scan killed mid-way and run again gives the table of an uninterrupted scan", {
  skip_if_not_installed("callr")
  d <- resume_data()
  geno <- d[, grep("^snp", names(d))]
  dir <- file.path(withr::local_tempdir(), "scan")
  lib <- .libPaths()
  # each window reads the covariate through slow(), long enough to kill the
  # scan between windows
  scan_in <- function(geno, d, dir, lib) {
    .libPaths(lib)
    library(survival)
    slow <- function(x) { Sys.sleep(0.2); x }
    quorvane::hap_scan(geno, window = 1, Surv(time, status) ~ slow(age), d,
                       id = "id", checkpoint = dir)
  }
  bg <- callr::r_bg(scan_in, list(geno = geno, d = d, dir = dir, lib = lib))
  on.exit(bg$kill(), add = TRUE)
  deadline <- Sys.time() + 60
  while (length(list.files(dir, "^window-")) < 1L && bg$is_alive() && Sys.time() < deadline)
    Sys.sleep(0.05)
  bg$kill()
  finished <- length(list.files(dir, "^window-"))
  expect_gte(finished, 1L)
  expect_lt(finished, 4L)
  slow <- function(x) x
  resumed <- quorvane::hap_scan(geno, window = 1, Surv(time, status) ~ slow(age), d,
                                id = "id", checkpoint = dir)
  whole <- quorvane::hap_scan(geno, window = 1, Surv(time, status) ~ slow(age), d, id = "id")
  expect_equal(scan_table(resumed), scan_table(whole))
})

test_that("windows give the same table on multisession, callr and batchtools workers", {
  d <- resume_data(80)
  geno <- d[, grep("^snp", names(d))]
  f <- Surv(time, status) ~ age
  sequential <- quorvane::hap_scan(geno, window = 2, f, d, id = "id")
  # workers are fresh R sessions: they find the package where this one does
  withr::local_envvar(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  on.exit(future::plan(future::sequential), add = TRUE)
  plans <- list(multisession = function() future::plan(future::multisession, workers = 2))
  if (requireNamespace("future.callr", quietly = TRUE))
    plans$callr <- function() future::plan(future.callr::callr, workers = 2)
  # batchtools keeps its job registries in a folder of its own
  withr::local_options(future.cache.path = withr::local_tempdir())
  if (requireNamespace("future.batchtools", quietly = TRUE))
    plans$batchtools <- function() future::plan(future.batchtools::batchtools_local)
  for (name in names(plans)) {
    plans[[name]]()
    dir <- file.path(withr::local_tempdir(), name)
    s <- quorvane::hap_scan(geno, window = 2, f, d, id = "id", checkpoint = dir)
    expect_equal(scan_table(s), scan_table(sequential), label = name)
    expect_equal(length(list.files(dir, "^window-")), nrow(s), label = name)
  }
})
