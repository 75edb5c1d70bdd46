# The layering of src/: which folder may include which, checked on the
# #include lines, and the loops between files, checked on the compiled objects
# (which file calls which).  Prints the folder graph and every violation;
# exits 1 when there is one.
#
#   Rscript tools/include-graph.R [objects]   objects: a folder holding the
#       compiled files in src/'s layout (default src/ itself, after
#       `make install`); `make lint` passes its own build.
#
# Floors, lowest first.  A file may include files of its own folder and of
# folders on a lower floor, never of a folder on its own floor or above: the
# three engines sit side by side on one floor and share code only through the
# kit below them.  The entries' interface (src/entries/) stands just above the
# toolkit, so that every folder defining an entry can include its declaration.
floors <- list(
  toolkit  = 0,  # host bridge, records, products, inversion, ledger
  entries  = 1,  # argument tables, entry declarations, registration
  design   = 2,  # design callbacks
  genotype = 2,  # genotype likelihood and frequencies
  kit      = 3,  # pieces shared by the engines
  survival = 4, simple = 4, cif = 4,  # the model engines
  testing  = 5,  # test bridges
  "."      = 6   # src/init.cpp, the load hook R looks for at the top of src/
)

src <- file.path(if (file.exists("src/Makevars")) "." else "..", "src")
files <- list.files(src, pattern = "\\.(cpp|h)$", recursive = TRUE)
folder <- function(f) ifelse(grepl("/", f), sub("/.*", "", f), ".")
floor_of <- function(d) {
  if (!d %in% names(floors)) stop("tools/include-graph.R: no floor for folder '", d, "'")
  floors[[d]]
}

problems <- character()
edges <- character()
for (f in files) {
  lines <- readLines(file.path(src, f), warn = FALSE)
  inc <- sub('^#include "([^"]+)".*', "\\1", grep('^#include "', lines, value = TRUE))
  for (g in inc) {
    a <- folder(f); b <- folder(g)
    if (a == b) next
    edges <- c(edges, paste(a, "->", b))
    if (floor_of(b) >= floor_of(a))
      problems <- c(problems, sprintf("%s includes %s: '%s' is not below '%s'", f, g, b, a))
  }
}
cat("folder includes:\n", paste0("  ", sort(unique(edges)), "\n"), sep = "")

# Loops between source files: file A uses a function defined in file B and B
# one defined in A.  Read from the objects' symbol tables.
args <- commandArgs(trailingOnly = TRUE)
objdir <- if (length(args)) args[[1]] else src
objects <- list.files(objdir, pattern = "\\.o$", recursive = TRUE)
if (length(objects) && nzchar(Sys.which("nm"))) {
  syms <- lapply(objects, function(o) {
    out <- system2("nm", c("--no-sort", shQuote(file.path(objdir, o))), stdout = TRUE)
    f <- strsplit(trimws(out), "[[:space:]]+")
    type <- vapply(f, function(x) if (length(x) == 3) x[2] else x[1], "")
    name <- vapply(f, function(x) x[length(x)], "")
    list(defined = name[type %in% c("T", "D", "B", "R")], used = name[type == "U"])
  })
  names(syms) <- objects
  # A[a, b]: file a uses a function defined in file b; R: b reachable from a.
  A <- outer(objects, objects, Vectorize(function(a, b)
    a != b && any(syms[[a]]$used %in% syms[[b]]$defined)))
  R <- A
  repeat {
    R2 <- R | (R %*% A) > 0
    if (identical(R2, R)) break
    R <- R2
  }
  loop <- R & t(R)  # a reaches b and b reaches a
  seen <- character()
  for (a in objects[rowSums(loop) > 0]) {
    if (a %in% seen) next
    group <- c(a, objects[loop[match(a, objects), ]])
    group <- unique(sort(group))
    seen <- c(seen, group)
    problems <- c(problems, paste("files that use each other's functions in a loop:",
                                  paste(sub("\\.o$", ".cpp", group), collapse = ", ")))
  }
} else {
  cat("(no objects under src/: run `make install` first to check loops between files)\n")
}

if (length(problems)) {
  cat("layering problems:\n", paste0("  ", problems, "\n"), sep = "")
  quit(status = 1)
}
cat("layering: no upward or sideways includes, no loops between files\n")
