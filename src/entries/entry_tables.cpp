// The argument tables of the .C entries, for the R front end: R/entry_call.R
// builds every call of these entries from them (names, order, storage modes).
#include "entries/entry_tables.h"

#include <cstring>

#include "entries/cif_entries.h"
#include "entries/genotype_entries.h"
#include "entries/survival_entries.h"

namespace {

// Ties an entry's name to its argument list. The list is borrowed, not copied, so it must outlive
// the table, as the constant arrays below do. count is kept because the pointer no longer carries
// the array's length.
struct EntryTable {
    const char* entry;
    const EntryArgument* arguments;
    int count;
};

// Each array expands the same list macro that declares the entry's C parameters, so an argument
// added or moved there changes the prototype and this description together.
const EntryArgument cif_timevarying[] = {QV_DESCRIBE(CIF_TIMEVARYING_TABLE)};
const EntryArgument cif_semi[] = {QV_DESCRIBE(CIF_SEMI_TABLE)};
const EntryArgument geno_loglike_call[] = {QV_DESCRIBE(GENO_LOGLIKE_CALL_TABLE)};
const EntryArgument geno_loglike_hp_call[] = {QV_DESCRIBE(GENO_LOGLIKE_HP_CALL_TABLE)};
const EntryArgument geno_mle_des[] = {QV_DESCRIBE(GENO_MLE_DES_TABLE)};
const EntryArgument survival[] = {QV_DESCRIBE(SURVIVAL_TABLE)};
// The Ext lists are the base lists with report and report_values appended: 53 arguments become 55
// here.
const EntryArgument cif_timevarying_ext[] = {QV_DESCRIBE(CIF_TIMEVARYING_EXT_TABLE)};
const EntryArgument cif_semi_ext[] = {QV_DESCRIBE(CIF_SEMI_EXT_TABLE)};
const EntryArgument geno_mle_des_ext[] = {QV_DESCRIBE(GENO_MLE_DES_EXT_TABLE)};
const EntryArgument survival_ext[] = {QV_DESCRIBE(SURVIVAL_EXT_TABLE)};
const EntryArgument geno_em[] = {QV_DESCRIBE(GENO_EM_TABLE)};
const EntryArgument geno_info_hp[] = {QV_DESCRIBE(GENO_INFO_HP_TABLE)};
const EntryArgument geno_info_grouped[] = {QV_DESCRIBE(GENO_INFO_GROUPED_TABLE)};
const EntryArgument geno_info_inverse[] = {QV_DESCRIBE(GENO_INFO_INVERSE_TABLE)};
const EntryArgument geno_match_pairs[] = {QV_DESCRIBE(GENO_MATCH_PAIRS_TABLE)};

// N is deduced from the array itself, so the count cannot disagree with the list: cif_semi gives
// 52.
template <int N>
constexpr EntryTable table(const char* entry, const EntryArgument (&arguments)[N]) {
    return EntryTable{entry, arguments, N};
}

// Entries with the same argument list share one array. An entry left out here is answered with
// NULL by the lookup below.
const EntryTable tables[] = {
    table("haplocif", cif_timevarying),
    table("cifhaplomatch", cif_timevarying),
    table("semihaplo", cif_semi),
    table("crfitsemimatch", cif_semi),
    table("genoLogLikeCall", geno_loglike_call),
    table("genoLogLikeHpCall", geno_loglike_hp_call),
    table("genoMLEdes", geno_mle_des),
    table("haplosurvdes", survival),
    table("haplosurvmatch", survival),
    table("simplehaplosurvdes", survival),
    table("simplehaplosurvmatch", survival),
    table("haplocifExt", cif_timevarying_ext),
    table("cifhaplomatchExt", cif_timevarying_ext),
    table("semihaploExt", cif_semi_ext),
    table("crfitsemimatchExt", cif_semi_ext),
    table("genoMLEdesExt", geno_mle_des_ext),
    table("haplosurvdesExt", survival_ext),
    table("haplosurvmatchExt", survival_ext),
    table("simplehaplosurvdesExt", survival_ext),
    table("simplehaplosurvmatchExt", survival_ext),
    table("genoEM", geno_em),
    table("genoInfoHp", geno_info_hp),
    table("genoInfoGrouped", geno_info_grouped),
    table("genoInfoInverse", geno_info_inverse),
    table("genoMatchPairs", geno_match_pairs),
};

}  // namespace

SEXP quorvane_entry_arguments(SEXP entry) {
    // Rf_error does not return, so STRING_ELT below reads element 0 only of a character vector
    // that has one.
    if (!Rf_isString(entry) || Rf_length(entry) != 1)
        Rf_error("quorvane_entry_arguments: 'entry' must be one string");
    const char* name = CHAR(STRING_ELT(entry, 0));
    // The match is exact and case-sensitive, so "haplocif" does not find "haplocifExt".
    for (const EntryTable& t : tables) {
        if (std::strcmp(t.entry, name) != 0) continue;
        // Both vectors stay protected through the loop, since Rf_mkChar allocates and may trigger
        // a garbage collection.
        SEXP types = Rf_protect(Rf_allocVector(STRSXP, t.count));
        SEXP names = Rf_protect(Rf_allocVector(STRSXP, t.count));
        for (int k = 0; k < t.count; ++k) {
            SET_STRING_ELT(types, k, Rf_mkChar(t.arguments[k].type));
            SET_STRING_ELT(names, k, Rf_mkChar(t.arguments[k].name));
        }
        // Once attached, names is reachable through types. Nothing allocates between the unprotect
        // and the return, so types needs no protection there.
        Rf_setAttrib(types, R_NamesSymbol, names);
        Rf_unprotect(2);
        return types;
    }
    return R_NilValue;
}
