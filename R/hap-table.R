# The haplotype table of a fit: one row per haplotype term coded by
# hap_additive(), hap_dominant(), hap_recessive() or hap_all() (terms named
# "dose(label)", "dominant(label)", "recessive(label)", the pooled rare ones
# "(rare)"), with the haplotype's frequency, the estimate (hazard ratio for
# survival fits) with its confidence interval and p-value, and a first row for
# the reference haplotype when every other haplotype has a term.

haplotype_table <- function(fit, conf.level = 0.95) {
  if (inherits(fit, "hap_surv")) {
    est <- coef(fit)
    se <- sqrt(diag(vcov(fit)))
  } else {
    if (is.null(fit$gamma)) return(NULL)
    est <- fit$gamma
    se <- sqrt(diag(fit$vcov_gamma))
  }
  pattern <- "^(dose|dominant|recessive)\\((.+)\\)$"
  terms <- grep(pattern, names(est), value = TRUE)
  labels <- sub(pattern, "\\2", terms)
  pooled <- attr(fit$design_fun$z, "pooled")
  known <- labels %in% names(fit$freq) | (labels == "rare" & length(pooled) > 0)
  terms <- terms[known]; labels <- labels[known]
  if (!length(terms)) return(NULL)
  freq <- vapply(labels, function(l) if (l == "rare") sum(fit$freq[pooled]) else fit$freq[[l]], 0)
  q <- stats::qnorm(1 - (1 - conf.level) / 2)
  z <- est[terms] / se[terms]
  tab <- data.frame(haplotype = labels, term = terms, frequency = unname(freq),
                    estimate = unname(est[terms]), lower = unname(est[terms] - q * se[terms]),
                    upper = unname(est[terms] + q * se[terms]),
                    p.value = unname(2 * stats::pnorm(-abs(z))), stringsAsFactors = FALSE)
  # with every other haplotype coded, the one left is the reference
  ref <- setdiff(names(fit$freq), c(labels, pooled))
  if (length(ref) == 1L)
    tab <- rbind(data.frame(haplotype = ref, term = "(reference)", frequency = fit$freq[[ref]],
                            estimate = 0, lower = NA_real_, upper = NA_real_, p.value = NA_real_,
                            stringsAsFactors = FALSE), tab)
  if (inherits(fit, "hap_surv")) {
    tab$hazard.ratio <- exp(tab$estimate)
    tab$lower <- exp(tab$lower); tab$upper <- exp(tab$upper)
    tab <- tab[, c("haplotype", "term", "frequency", "hazard.ratio", "lower", "upper", "p.value")]
  }
  rownames(tab) <- NULL
  attr(tab, "conf.level") <- conf.level
  tab
}

print_haplotype_table <- function(tab, digits) {
  if (is.null(tab)) return(invisible())
  what <- if ("hazard.ratio" %in% names(tab)) "hazard ratios" else "coefficients"
  cat(sprintf("\nHaplotype effects (%s, %g%% confidence intervals, robust variances):\n", what,
              100 * attr(tab, "conf.level")))
  shown <- tab
  num <- vapply(shown, is.numeric, logical(1))
  shown[num] <- lapply(shown[num], signif, digits)
  shown$p.value <- ifelse(is.na(tab$p.value), "", format.pval(tab$p.value, digits = digits))
  print(shown, row.names = FALSE)
}
