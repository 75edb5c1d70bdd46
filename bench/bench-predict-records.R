# The record-table case of bench-predict.R, sourced by it and by its child
# process: each follow-up of the cohort (bench-common.R's known_pairs_cohort)
# cut into 3 records with a covariate that changes from record to record,
# every other person entering late; its fit and the covariates of the three
# predicted curves.
records_of <- function(d) {
  set.seed(2)
  n <- nrow(d)
  cuts <- d$time * cbind(ifelse(seq_len(n) %% 2 == 0, runif(n, 0, 0.2), 0), runif(n, 0.2, 0.5),
                         runif(n, 0.5, 0.9), 1)
  r <- do.call(rbind, lapply(1:3, function(j)
    data.frame(id = d$id, age = d$age, start = round(cuts[, j], 3), stop = round(cuts[, j + 1], 3),
               status = if (j == 3) d$status else 0L, tv = rbinom(n, 1, 0.5))))
  r[r$stop > r$start, ]
}

rfit_with <- function(data, p, haplotype, iid = FALSE)
  hap_surv(Surv(start, stop, status) ~ age + tv, data, p, id = "id", haplotype = haplotype,
           method = "records", resample = 0, iid = iid)
rnd <- data.frame(age = c(-1, 0, 1), tv = c(0, 1, 1))
