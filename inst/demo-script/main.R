# The main job on the shipped example: haplotype pairs from unphased
# genotypes, haplotype frequencies, a survival fit with its summary, and the
# plots written to PNG files.
library(quorvane)
data(hapsurv, package = "quorvane")
d <- hapsurv
d$age <- d$age - 50                 # centred, so A(t) is the hazard at age 50

# 1. Compatible haplotype pairs of each person.
p <- hap_pairs(d[, grep("^snp", names(d))], id = d$id)
print(p)

# 2. Haplotype frequencies from the genotypes alone.
cat("\n")
print(hap_freq(p))

# 3. Survival of cause 1: baseline cumulative hazard A(t), relative risk of
#    the dose of haplotype G-T-A-T and of age; frequencies estimated jointly.
set.seed(1)
fit <- hap_surv(survival::Surv(time, status) ~ age, d, p, id = "id",
                haplotype = "G-T-A-T", resample = 500)
cat("\n")
print(summary(fit))

# 4. Plots.
out <- file.path(getwd(), "demo-output")
dir.create(out, showWarnings = FALSE)
files <- c(cumulative = file.path(out, "cumulative.png"),
           score = file.path(out, "score-process.png"))
for (w in names(files)) {
  grDevices::png(files[[w]], width = 1000, height = 500)
  plot(fit, which = w)
  grDevices::dev.off()
}
cat("\nPlots written to:\n", paste0("  ", files, collapse = "\n"), "\n", sep = "")
