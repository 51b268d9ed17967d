/*
 * Each factory pairs a getter with a setter for the same string of the record, so a controller can
 * read and write a field without knowing the record's members. Nothing here ties a TestField key
 * to its factory: the code that registers the fields makes that pairing, and name_of supplies only
 * the key's text.
 */
#pragma once
// A small form shared by the form tests: four text fields over one values record.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui_primitives/form/form_controller.hpp"

namespace ui_primitives::form::testing {

enum class TestField : std::uint8_t { Name, Code, Password, Notes };

inline std::string_view name_of(TestField field) {
    switch (field) {
        case TestField::Name:
            return "Name";
        case TestField::Code:
            return "Code";
        case TestField::Password:
            return "Password";
        case TestField::Notes:
            return "Notes";
    }
    // Reached only for a value outside the four enumerators, since each case returns.
    return "?";
}

struct TestValues {
    std::string name;
    std::string code;
    std::string password;
    std::string notes;
};

// Password and notes stay empty, so a test that needs them sets them on the result.
inline TestValues values(std::string name, std::string code = "") {
    TestValues v;
    v.name = std::move(name);
    v.code = std::move(code);
    return v;
}

using Form = FormController<TestField, TestValues>;

// The getter's lambda returns std::string by value, so the caller gets a copy and not a reference
// into the record.
inline FormField<TestValues> name_field() {
    return FormField<TestValues>([](const TestValues& v) { return v.name; },
                                 [](TestValues& v, std::string t) { v.name = std::move(t); });
}
inline FormField<TestValues> code_field() {
    return FormField<TestValues>([](const TestValues& v) { return v.code; },
                                 [](TestValues& v, std::string t) { v.code = std::move(t); });
}
inline FormField<TestValues> password_field() {
    return FormField<TestValues>([](const TestValues& v) { return v.password; },
                                 [](TestValues& v, std::string t) { v.password = std::move(t); });
}
inline FormField<TestValues> notes_field() {
    return FormField<TestValues>([](const TestValues& v) { return v.notes; },
                                 [](TestValues& v, std::string t) { v.notes = std::move(t); });
}

}  // namespace ui_primitives::form::testing
