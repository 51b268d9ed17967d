// Application toasts: their conversion into the kit's toasts (ids from the kit's one counter, duration, persistence)
// and the services' toast layer wired to the active window's kit layer, where they replace, time out and close.

#include "quorvane/components/ui/toast.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "kit_fixture.hpp"
#include "ui_framework/elements/div.hpp"

namespace quorvane::components::ui {
namespace {

using namespace std::chrono_literals;
using services::toasts::AppToast;
using services::toasts::ToastKind;
using testing::KitTest;
using ui_primitives::toast::ToastId;

// Checks how to_toast() turns an application toast into the kit's own, and how pushed toasts live
// in the kit's layer once install_app_toast_layer() has joined the two. Both parts build their
// input with make(), where leaving out the id leads to an automatic one. The layer tests read the
// layer through a handle held as an application global and move the manual clock to make toasts
// time out. A dismissed toast is first marked as exiting, and its entry is gone once a further 180
// ms have passed.
AppToast make(ToastKind kind, std::string title, std::optional<std::string> id = std::nullopt) {
    AppToast toast;
    toast.kind = kind;
    toast.title = std::move(title);
    toast.id = std::move(id);
    return toast;
}

TEST(AppToastConversion, AutomaticIdsComeFromTheKitsOwnCounter) {
    // Taking an id first gives a base that does not depend on which tests ran earlier in the
    // process. If it returns 7, the three automatic toasts below get 8, 9 and 10.
    const std::uint64_t before = ui_primitives::toast::take_next_toast_id();
    EXPECT_EQ(to_toast(make(ToastKind::Info, "one")).id, ToastId::automatic(before + 1));
    EXPECT_EQ(ui_primitives::toast::Toast::create({}).id, ToastId::automatic(before + 2)) << "one counter for both";
    EXPECT_EQ(to_toast(make(ToastKind::Error, "two")).id, ToastId::automatic(before + 3));
    EXPECT_EQ(to_toast(make(ToastKind::Info, "Update available", "auto-update")).id, ToastId("auto-update"));
}

TEST(AppToastConversion, DurationAndDismissalFollowTheToast) {
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> duration;
        bool persistent;
        ::ui::Duration want_duration;
        bool want_auto_dismiss;
    };
    // A persistent toast still carries the default 5 s; it is the cleared auto-dismiss flag that
    // keeps it on screen.
    const std::vector<Case> cases = {
        {"defaults", std::nullopt, false, 5s, true},
        {"own duration", 8s, false, 8s, true},
        {"persistent", std::nullopt, true, 5s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppToast toast = make(ToastKind::Success, "Known hosts imported");
        toast.duration = c.duration;
        toast.persistent = c.persistent;
        const ui_primitives::toast::Toast converted = to_toast(std::move(toast));
        EXPECT_EQ(converted.duration, c.want_duration);
        EXPECT_EQ(converted.auto_dismiss, c.want_auto_dismiss);
        // The first half asks whether a render is set, the second whether what it holds is itself
        // non-empty.
        EXPECT_TRUE(converted.render && *converted.render);
    }
}

class ToastLayerTest : public KitTest {
protected:
    // The KitTest constructor has already set up the kit's toasts, so the services can be joined
    // to them here, before a test pushes anything. The root draws the container so that there is a
    // close button to click.
    void SetUp() override {
        install_app_toast_layer(app());
        show([](::ui::Window&, ::ui::App&) {
            return ::ui::AnyElement(::ui::div().size_full().child(ui_primitives::toast::ToastContainer()));
        });
    }
    // Entries on their way out are left out, so the count drops at the dismissal and not when the
    // entry is removed.
    std::size_t shown() {
        const auto& layer = app().global<ui_primitives::toast::ToastLayerHandle>().layer.read();
        std::size_t live = 0;
        for (const auto& entry : layer.entries) live += entry.exiting ? 0 : 1;
        return live;
    }
    void push(AppToast toast) {
        EXPECT_TRUE(services::toasts::push_toast(app(), std::move(toast)));
        frames();
    }
};

TEST_F(ToastLayerTest, ANamedToastReplacesItsNamesakeAndAutomaticOnesStack) {
    push(make(ToastKind::Info, "Update available", "auto-update"));
    AppToast installed = make(ToastKind::Success, "Updated to version: 2.0", "auto-update");
    installed.persistent = true;
    push(std::move(installed));
    EXPECT_EQ(shown(), 1u) << "replaced, not stacked";
    push(make(ToastKind::Warning, "Sync paused"));
    push(make(ToastKind::Error, "Known hosts import failed"));
    EXPECT_EQ(shown(), 3u);
    advance(5s);
    // The first advance uses up the 5 s duration and its frame starts the exit; this one lets the
    // 180 ms exit run out.
    advance(180ms);
    EXPECT_EQ(shown(), 1u) << "the persistent one stays after the others timed out";
    // Exiting entries count here too, so this shows that the timed-out ones were removed and not
    // merely marked.
    EXPECT_EQ(app().global<ui_primitives::toast::ToastLayerHandle>().layer.read().entries.size(), 1u);
}

TEST_F(ToastLayerTest, TheCloseButtonDismissesAPersistentToast) {
    AppToast toast = make(ToastKind::Info, "No SSH keys available");
    toast.description = "Create or import an SSH key first.";
    toast.persistent = true;
    push(std::move(toast));
    advance(500ms);
    ASSERT_EQ(shown(), 1u);
    click("toast-close");
    EXPECT_EQ(shown(), 0u);
    advance(180ms);
    EXPECT_TRUE(app().global<ui_primitives::toast::ToastLayerHandle>().layer.read().entries.empty());
}

TEST_F(ToastLayerTest, ADismissalByIdReachesTheLayer) {
    push(make(ToastKind::Info, "Update available", "auto-update"));
    // The dismissal names the toast by the same plain string it was pushed with, so the conversion
    // must keep that id unchanged.
    services::toasts::dismiss_toast(app(), "auto-update");
    frames();
    EXPECT_EQ(shown(), 0u);
}

}  // namespace
}  // namespace quorvane::components::ui
