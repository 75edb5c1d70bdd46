# Two commands do all the set-up on a fresh machine:
#   make demo    install into ./.lib and run the main job on the shipped example
#   make check   install into ./.lib and run the whole test suite
R      ?= R
RSCRIPT ?= Rscript
LIB    := $(CURDIR)/.lib

.PHONY: install demo check rcheck lint sources sanitize

# The package is built (R CMD build, which runs the vignette) and the tarball
# installed, so that vignette("quorvane") finds the built vignette.
install:
	mkdir -p $(LIB)
	$(RSCRIPT) tools/install-deps.R
	sh tools/build-install.sh "$(R)" "$(LIB)"

demo: install
	$(RSCRIPT) -e '.libPaths(c("$(LIB)", .libPaths())); source(system.file("demo-script", "main.R", package = "quorvane"))'

check: install
	$(RSCRIPT) tools/run-tests.R $(LIB)

# Full package check (build, R CMD check without the manual).
rcheck:
	rm -rf quorvane.Rcheck quorvane_*.tar.gz
	$(R) CMD build .
	_R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual quorvane_*.tar.gz

# Developer checks (README, "Developing"):
#   make lint      build with -flto -Wodr -Wall -Wextra -Wshadow; fails on any warning
#   make sources   rewrite src/Makevars' source list after adding or removing a .cpp
#   make sanitize  the whole test suite under AddressSanitizer + UBSan
lint:
	sh tools/lint.sh

sources:
	sh tools/makevars-sources.sh

sanitize:
	sh tools/sanitize.sh
