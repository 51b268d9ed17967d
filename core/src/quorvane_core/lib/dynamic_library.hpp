#pragma once
// A system library opened when the program first needs it instead of by the dynamic loader at launch. A library the
// start-up does not use (with everything it pulls in) then costs the launch nothing: its loading, relocation and
// constructors happen on first use, on whichever thread asks.
//
//     auto library = DynamicLibrary::open("libexample.so.1");
//     if (!library) return fail(library.error());
//     library->bind(entries.frobnicate, "example_frobnicate");
//     if (auto bound = library->bound(); !bound) return fail(bound.error());

#include <expected>
#include <string>

namespace quorvane_core {

class DynamicLibrary {
public:
    // Opens `soname` for good (it is never closed): "{soname} cannot be loaded: {reason}" when it cannot be.
    static std::expected<DynamicLibrary, std::string> open(const char* soname);

    // Sets `entry` to the library's function `name`, or to null, noting the first name the library lacks.
    template <typename F>
    void bind(F& entry, const char* name) {
        entry = reinterpret_cast<F>(symbol(name));
    }

    // Whether every `bind` found its function: "{soname} is too old: it has no {name}" for the first that did not.
    std::expected<void, std::string> bound() const;

private:
    DynamicLibrary(std::string soname, void* handle) : soname_(std::move(soname)), handle_(handle) {}
    void* symbol(const char* name);

    std::string soname_;
    void* handle_;
    std::string missing_;
};

}  // namespace quorvane_core
