# The shared object's dynamic symbol table is the library's export table:
# the toolkit, the callbacks, the model routines and entries, the data object
# Fst and R's init routine; every other function stays hidden.
test_that("the dynamic symbol table holds exactly the library's exports", {
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm), "nm is not available")
  so <- getLoadedDLLs()[["quorvane"]][["path"]]
  lines <- system2(nm, c("-D", "--defined-only", shQuote(so)), stdout = TRUE)
  fields <- strsplit(trimws(lines), "[[:space:]]+")
  type <- vapply(fields, `[`, "", 2)
  name <- vapply(fields, `[`, "", 3)
  # an AddressSanitizer build (tools/sanitize.sh) adds an indicator per
  # exported data object; it is the instrumentation's, not the library's
  keep <- !startsWith(name, "__odr_asan")
  type <- type[keep]
  name <- name[keep]
  functions <- sort(name[type == "T"])
  data <- sort(name[type %in% c("B", "D")])

  toolkit <- c(
    "malloc_mats", "malloc_vecs", "free_mat", "free_vec", "free_mats", "free_vecs",
    "nrow_matrix", "ncol_matrix", "length_vector",
    "vec_add", "vec_add_mult", "vec_subtr", "vec_star", "vec_prod", "vec_sum", "vec_min",
    "vec_ones", "vec_zeros", "scl_vec_mult", "vec_copy", "mat_add", "mat_subtr",
    "scl_mat_mult", "mat_copy", "mat_zeros", "identity_matrix", "mat_transp",
    "extract_row", "replace_row", "extract_col", "replace_col", "mat_subsec",
    "print_mat", "print_a_matrix", "head_matrix", "print_vec", "head_vector",
    "MtM", "MtA", "MAt", "MxA", "Mv", "vM", "cumsumM", "cumsumMpM", "cumsumM1pM2",
    "invert", "invertS", "invertSPD", "invertUnsafe", "invertUnsafeS", "invertSPDunsafe",
    "LevenbergMarquardt", "readXt2", "readXt", "readXZt", "readXZtsimple",
    "print_clock", "update_clock", "zcntr", "print_counter")
  callbacks <- c("haplodesign", "Fhaplodes", "designeval", "FhaplodesMM", "Fdesigneval",
                 "haplodesignM", "designevalM", "haplodesignMM", "designevalMM",
                 "mkansv", "mkansvM")
  models <- c("genoLogLike", "genoLogLikeCall", "genoLogLikeHp", "genoLogLikeHpCall",
              "genoMLEdes", "genoEM", "genoInfoHp", "genoInfoGrouped", "genoInfoInverse", "genoMatchPairs", "haplosurvdes",
              "haplosurvmatch", "simplehaplosurvdes", "simplehaplosurvmatch", "comptestfunc", "fDUeta", "haplocif", "semihaplo",
              "cifhaplomatch", "crfitsemimatch")
  # the entries that also take the new inputs and return a fit report
  twins <- paste0(c("haplosurvdes", "haplosurvmatch", "simplehaplosurvdes",
                    "simplehaplosurvmatch", "haplocif", "cifhaplomatch", "semihaplo",
                    "crfitsemimatch", "genoMLEdes"), "Ext")
  exports <- c(toolkit, callbacks, models, twins)
  expect_length(unique(exports), 101)
  expect_identical(functions, sort(c(exports, "R_init_quorvane")))
  expect_identical(data, "Fst")
})
