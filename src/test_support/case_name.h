// Tables of test cases: structs with a `name` that says what the case is.
//
//   INSTANTIATE_TEST_SUITE_P(Words, WordTest, testing::ValuesIn(kWords), CaseName());
//
// names each instance after its case, and with
//
//   using test_support::operator<<;
//
// in the namespace of the case structs, GoogleTest prints a case as its name
// wherever it shows one (a failing case's parameter, say).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

// The instance name of a table's case: the case's own name.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};

namespace test_support {

// A case printed as its name; only for structs that have one.
template <class Case, class = decltype(std::declval<const Case&>().name)>
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

}  // namespace test_support
