// Argument tables of the .C entries.
//
// An entry's arguments are declared once, as a table macro
//     #define SOME_TABLE(FIRST, NEXT) FIRST(double*, times) NEXT(int*, Ntimes) ...
// (FIRST for the first argument, NEXT for each later one, in the host's order),
// and everything that lists them is generated from it:
//     void entry(QV_PARAMS(SOME_TABLE))      the parameter list
//     other_entry(QV_NAMES(SOME_TABLE))      a call handing the arguments on
//     QV_DESCRIBE(SOME_TABLE)                {name, host type} pairs, which the
//                                            R front end reads (R/entry_call.R)
//                                            to build and check its .C calls
//     struct Args { QV_FIELDS(SOME_TABLE) }; a record with a field per argument,
//                                            filled by Args{QV_NAMES(SOME_TABLE)}
// Adding an argument is one line in the table (and the code that reads it).
#ifndef QUORVANE_TOOLKIT_ENTRY_TABLE_H
#define QUORVANE_TOOLKIT_ENTRY_TABLE_H

#include <type_traits>

#include "toolkit/host.h"

#define QV_PARAM_FIRST(type, name) type name
#define QV_PARAM_NEXT(type, name) , type name
#define QV_NAME_FIRST(type, name) name
#define QV_NAME_NEXT(type, name) , name
#define QV_DESCRIBE_ONE(type, name) EntryArgument{#name, host_type<type>()},
#define QV_FIELD_ONE(type, name) type name;

#define QV_PARAMS(TABLE) TABLE(QV_PARAM_FIRST, QV_PARAM_NEXT)
#define QV_NAMES(TABLE) TABLE(QV_NAME_FIRST, QV_NAME_NEXT)
#define QV_DESCRIBE(TABLE) TABLE(QV_DESCRIBE_ONE, QV_DESCRIBE_ONE)
#define QV_FIELDS(TABLE) TABLE(QV_FIELD_ONE, QV_FIELD_ONE)

// One argument as R must pass it: "double" and "integer" are the storage
// modes of the vector .C hands over, "any" an R object or a position the
// entry never reads (declared void*), passed as it is.
struct EntryArgument {
    const char* name;
    const char* type;
};

template <class T>
constexpr const char* host_type() {
    static_assert(std::is_same_v<T, double*> || std::is_same_v<T, int*> ||
                      std::is_same_v<T, SEXP> || std::is_same_v<T, void*>,
                  "an entry argument is double*, int*, SEXP or void* (never read)");
    if constexpr (std::is_same_v<T, double*>) return "double";
    else if constexpr (std::is_same_v<T, int*>) return "integer";
    else return "any";
}

#endif
