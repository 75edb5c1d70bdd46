# The main job on the shipped examples: haplotype pairs from unphased
# genotypes, haplotype frequencies, a survival fit, a competing-risks fit and a
# matched donor/patient fit, with their summaries; the plots are written to
# PNG files.
library(quorvane)
set.seed(1)                          # the resampling tests repeat exactly
data(hapsurv, package = "quorvane")
data(hapmatch, package = "quorvane")
d <- hapsurv
d$age <- d$age - 50                 # centred, so A(t) is the hazard at age 50

# 1. Compatible haplotype pairs of each person.
p <- hap_pairs(d[, grep("^snp", names(d))], id = d$id)
print(p)

# 2. Haplotype frequencies from the genotypes alone.
cat("\n")
freq <- hap_freq(p)
print(freq)

# 3. Survival of cause 1: baseline cumulative hazard A(t), relative risk of
#    the dose of haplotype G-T-A-T and of age; frequencies estimated jointly.
fit <- hap_surv(survival::Surv(time, status) ~ age, d, p, id = "id",
                haplotype = "G-T-A-T", resample = 500)
cat("\n")
print(summary(fit))

# 4. Cumulative incidence of cause 1 with cause 2 competing: a baseline, the
#    dose of G-T-A-T and age (per 10 years), all with effects free over time.
dose <- hap_additive(p, "G-T-A-T")
cif <- hap_cif(cbind(time, cause) ~ age, d, p, id = "id", cause = 1,
               xdesign = function(x, h) c(baseline = 1, dose(x, h), age10 = x[["age"]] / 10),
               freq = freq, resample = 499)
cat("\n")
print(summary(cif))

# 5. Matched donor/patient couples sharing one genotype: survival of the
#    patient with a mismatch between the couple's pairs and the patient's
#    copies of G-T-A-C in the relative risk.
m <- hapmatch
m$age <- m$age - 45
pm <- hap_pairs(m[, grep("^snp", names(m))], id = m$couple)
mis <- hap_mismatch(pm)
pdose <- hap_additive(pm, "G-T-A-C")
matched <- hap_surv(survival::Surv(time, status) ~ age, m, pm, id = "couple", matched = TRUE,
                    zdesign = function(x, hd, hp) c(mis(x, hd, hp), pdose(x, hp),
                                                    age = x[["age"]]),
                    resample = 500)
cat("\n")
print(summary(matched))

# 6. Plots.
out <- file.path(getwd(), "demo-output")
dir.create(out, showWarnings = FALSE)
plots <- list(
  cumulative = function() plot(fit, which = "cumulative"),
  `score-process` = function() plot(fit, which = "score"),
  `cif-coefficients` = function() plot(cif, type = "coef"),
  `cif-test-process` = function() plot(cif, type = "test"),
  `matched-cumulative` = function() plot(matched, which = "cumulative"),
  `matched-score-process` = function() plot(matched, which = "score"))
files <- file.path(out, paste0(names(plots), ".png"))
for (k in seq_along(plots)) {
  grDevices::png(files[k], width = 1000, height = 600)
  plots[[k]]()
  grDevices::dev.off()
}
cat("\nPlots written to:\n", paste0("  ", files, collapse = "\n"), "\n", sep = "")
