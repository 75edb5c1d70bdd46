# Haplotype frequencies from unphased genotypes: maximum likelihood over each
# person's list of compatible haplotype pairs, with standard errors from the
# robust variance.
pairs_file <- system.file("extdata", "genotype-pairs.csv", package = "quorvane")
listed <- read.csv(pairs_file, stringsAsFactors = FALSE)
listed <- listed[order(listed$person), ]

# Number the haplotypes by a rough count (each person's pairs share one unit);
# the most frequent is the reference and gets the last number.
weight <- 1 / table(listed$person)[as.character(listed$person)]
count <- tapply(c(weight, weight), c(listed$hap1, listed$hap2), sum)
by_count <- names(sort(count, decreasing = TRUE))
labels <- c(by_count[-1], by_count[1])
nhap <- length(labels)
K <- nhap - 1

persons <- unique(listed$person)
npersons <- length(persons)
npairs <- as.integer(table(factor(listed$person, levels = persons)))
pairs <- as.integer(rbind(match(listed$hap1, labels), match(listed$hap2, labels)) - 1L)

# One log-odds parameter per non-reference haplotype, started at the counts.
freqdesign <- diag(K)
start <- log(count[labels[1:K]] / count[labels[nhap]])
fit <- quorvane:::call_entry("genoMLEdes",
  npersons = as.integer(npersons), maxiter = 50L, trace = 0L, nhap = as.integer(nhap),
  pairs = pairs,
  npairs = npairs, logodds = double(K), inbreed = double(npersons),
  scoreout = double(K), unused = 0, infinv = double(K * K), robvar = double(K * K),
  stepsize = 1, lambda = 0, lambdanext = 0, freqdesign = as.double(freqdesign),
  gamma = as.double(start), ng = as.integer(K), freq = double(nhap), iidgamma = double(npersons * K))

# Delta method: df_m/dt_l = f_m ([m = l] - f_l), the reference row -f_K f_l.
f <- fit$freq
J <- (rbind(diag(K), 0) - matrix(f[1:K], nhap, K, byrow = TRUE)) * f
robvar <- matrix(fit$robvar, K)
se <- sqrt(diag(J %*% robvar %*% t(J)))

cat(sprintf("Haplotype frequencies from %d persons (%d listed pairs), reference %s\n",
            npersons, nrow(listed), labels[nhap]))
cat(sprintf("Absolute score sum at the estimate: %.2e\n\n", sum(abs(fit$scoreout))))
table_out <- data.frame(haplotype = labels, frequency = round(f, 4), std.error = round(se, 4))
table_out <- table_out[order(-table_out$frequency), ]
print(table_out, row.names = FALSE)
