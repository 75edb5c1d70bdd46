# How many resampled processes a fit keeps for plotting: the C entries write
# the processes of the first replicates into an array of fixed depth, 49 in the
# survival entries (simscoreproc) and 50 in the competing-risks entries
# (simproc).  The depths are the entries' own, so each engine's front end
# allocates and reads exactly that many.
surv_kept_processes <- 49L
cif_kept_processes <- 50L
