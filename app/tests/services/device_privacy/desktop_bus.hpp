#pragma once
// The desktop as the lock signals see it, on a private bus started for the test: one client that owns the names of
// the screen saver and logind and broadcasts their signals, as the real services would, and the bus address for
// the code under test. QtDBus needs the Qt application object, made here once for the test process.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "quorvane_testing/private_bus.hpp"

namespace quorvane::privacy_testing {

inline constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_7";

inline void ensure_qt_application() {
    static int argc = 1;
    static char name[] = "quorvane-tests";
    static char* argv[] = {name, nullptr};
    // Kept for the rest of the process: QtDBus keeps its connections beyond any one test.
    static QCoreApplication* application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
}

class DesktopBus {
public:
    // Starts the bus and the desktop's client, which owns the screen saver's and logind's names.
    static std::unique_ptr<DesktopBus> start() {
        ensure_qt_application();
        auto bus = quorvane_testing::PrivateBus::start();
        EXPECT_TRUE(bus) << (bus ? std::string() : bus.error().chain_text());
        if (!bus) return nullptr;
        std::unique_ptr<DesktopBus> desktop(new DesktopBus());
        desktop->bus_ = std::move(*bus);
        desktop->name_ = QStringLiteral("desktop-%1").arg(next_++);
        QDBusConnection connection = desktop->connection();
        EXPECT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
        for (const char* service : {"org.freedesktop.ScreenSaver", "org.freedesktop.login1"}) {
            EXPECT_TRUE(connection.registerService(service)) << service;
        }
        return desktop;
    }
    ~DesktopBus() { QDBusConnection::disconnectFromBus(name_); }

    const std::string& address() const { return bus_->address(); }
    quorvane_testing::PrivateBus& bus() { return *bus_; }

    // Broadcasts a signal from the desktop's client.
    void broadcast(const std::string& path, const std::string& interface, const std::string& member,
                   const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createSignal(
            QString::fromStdString(path), QString::fromStdString(interface), QString::fromStdString(member));
        message.setArguments(arguments);
        ASSERT_TRUE(connection().send(message));
    }
    void screen_saver(bool active) {
        broadcast("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {active});
    }
    void prepare_for_sleep(bool sleeping) {
        broadcast("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", {sleeping});
    }
    void session_lock(const std::string& path = kSessionPath) {
        broadcast(path, "org.freedesktop.login1.Session", "Lock");
    }

private:
    DesktopBus() = default;
    QDBusConnection connection() const {
        return QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), name_);
    }

    std::unique_ptr<quorvane_testing::PrivateBus> bus_;
    QString name_;
    static inline std::atomic<int> next_{0};
};

}  // namespace quorvane::privacy_testing
