/*
 * Looks up C maths functions in a shared library at run time and checks how failures are reported.
 * Opening gives either a library or an error text. Each bind then fills one typed function pointer
 * by symbol name, and a missing symbol is remembered in the library rather than reported at the
 * call. That is why bound() is asked after the last bind and before a pointer is called.
 */
#include "quorvane_core/lib/dynamic_library.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quorvane_core {
namespace {

using Cosine = double (*)(double);
using Power = double (*)(double, double);

TEST(DynamicLibraryTest, BindsTheFunctionsOfALibraryOpenedOnDemand) {
    auto library = DynamicLibrary::open("libm.so.6");
    ASSERT_TRUE(library) << library.error();
    Cosine cosine = nullptr;
    Power power = nullptr;
    library->bind(cosine, "cos");
    library->bind(power, "pow");
    ASSERT_TRUE(library->bound()) << library->bound().error();
    ASSERT_NE(cosine, nullptr);
    ASSERT_NE(power, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_DOUBLE_EQ(power(2.0, 10.0), 1024.0);
}

TEST(DynamicLibraryTest, NamesTheFirstFunctionTheLibraryLacks) {
    auto library = DynamicLibrary::open("libm.so.6");
    ASSERT_TRUE(library) << library.error();
    Cosine cosine = nullptr;
    // Both pointers start on a real function, so finding null afterwards shows that bind overwrote
    // them.
    Cosine first_missing = &std::cos;
    Cosine second_missing = &std::cos;
    library->bind(cosine, "cos");
    library->bind(first_missing, "quorvane_no_such_function");
    library->bind(second_missing, "quorvane_nor_this_one");
    EXPECT_NE(cosine, nullptr);
    EXPECT_EQ(first_missing, nullptr);
    EXPECT_EQ(second_missing, nullptr);
    const auto bound = library->bound();
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error(), "libm.so.6 is too old: it has no quorvane_no_such_function");
}

TEST(DynamicLibraryTest, ALibraryThatCannotBeLoadedIsAnErrorNamingIt) {
    auto library = DynamicLibrary::open("libquorvane-absent.so.1");
    ASSERT_FALSE(library);
    EXPECT_TRUE(library.error().starts_with("libquorvane-absent.so.1 cannot be loaded: ")) << library.error();
    // Different first and last positions mean that the name occurs at least twice.
    EXPECT_NE(library.error().find("libquorvane-absent.so.1"), library.error().rfind("libquorvane-absent.so.1"))
        << "the loader's own reason follows: " << library.error();
}

}  // namespace
}  // namespace quorvane_core
