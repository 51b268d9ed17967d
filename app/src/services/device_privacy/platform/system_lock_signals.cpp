/*
 * Turns the desktop's D-Bus lock and sleep signals into calls of one callback, made on a dedicated
 * thread. start() fills in a Listener, starts it and blocks on a promise. On the new thread run()
 * opens both buses, binds the slots of LockSignalReceiver, reports through the promise what it
 * could subscribe to and then enters its event loop. Either bus may be unavailable; start() fails
 * when the list comes back empty. The destructor ends the loop and joins the thread, so the
 * Listener outlives the code running on it.
 */
#include "quorvane/services/device_privacy/platform/system_lock_signals.hpp"

#include <fmt/ranges.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <future>
#include <vector>

#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/session_bus.hpp"

namespace quorvane::services::device_privacy::platform {

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr const char* kLoginSession = "org.freedesktop.login1.Session";
// The screen savers that announce the screen lock: the freedesktop name (KDE and others) and GNOME's own.
constexpr const char* kScreenSavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};
constexpr int kCallTimeoutMs = 2000;

// QtDBus keeps connections by name and hands back the existing one when a name is used again, so
// each name must be new. The number grows per opened connection: with both addresses given, the
// first listener gets quorvane-lock-signals-0-session and quorvane-lock-signals-1-system. Atomic
// because open() runs on listener threads.
std::atomic<int> next_connection{0};

// Receives the signals on the listener's thread. Every signal is bound to the bus name of the service that sends
// it, so another client of the bus cannot fake a lock.
class LockSignalReceiver : public QObject {
    Q_OBJECT
public:
    LockSignalReceiver(std::function<void()> on_lock, std::atomic<std::uint64_t>& received)
        : on_lock_(std::move(on_lock)), received_(received) {}

public Q_SLOTS:
    // run() binds these slots through SLOT strings, so a changed name or parameter type still
    // compiles and shows up only as a failed connect at run time. The count goes up before the
    // callback, so whatever on_lock wakes already finds this signal in received().
    void screen_saver_active_changed(bool active) {
        ++received_;
        if (active) on_lock_();
    }
    void prepare_for_sleep(bool sleeping) {
        ++received_;
        if (sleeping) on_lock_();
    }
    void session_lock() {
        ++received_;
        on_lock_();
    }

private:
    std::function<void()> on_lock_;
    std::atomic<std::uint64_t>& received_;
};

QString text(const std::string& value) { return QString::fromStdString(value); }

// A blocking call to the bus itself: once it is answered, every match rule sent before it is in force.
void round_trip(QDBusConnection& bus) {
    QDBusMessage ping = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", "GetId");
    (void)bus.call(ping, QDBus::Block, kCallTimeoutMs);
}

// This process's login session on logind, else the one XDG_SESSION_ID names.
std::optional<QString> login_session_path(QDBusConnection& system) {
    QDBusMessage by_pid = QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, "GetSessionByPID");
    // The method takes an unsigned 32-bit number; a signed pid would go out as another D-Bus type
    // and not match its signature.
    by_pid << static_cast<quint32>(::getpid());
    QDBusMessage reply = system.call(by_pid, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        const char* id = std::getenv("XDG_SESSION_ID");
        if (id == nullptr || *id == '\0') return std::nullopt;
        QDBusMessage by_id = QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, "GetSession");
        by_id << QString::fromUtf8(id);
        reply = system.call(by_id, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    }
    // value() gives an empty path when the first argument is not an object path, so the check
    // below also covers an unexpected reply.
    const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
    if (path.isEmpty()) return std::nullopt;
    return path;
}

}  // namespace

// The thread with its event loop; everything QtDBus delivers to the receiver runs here.
struct SystemLockSignals::Listener final : QThread {
    LockSignalBuses buses;
    std::function<void()> on_lock;
    // What was subscribed, set once before the event loop starts.
    std::promise<std::vector<std::string>> ready;
    // Names of the private connections made by open(). The shared systemBus() and sessionBus() are
    // left out, because other code in the process may use them and they must not be closed here.
    std::vector<QString> connection_names;
    std::atomic<std::uint64_t> received{0};

    QDBusConnection open(const std::optional<std::string>& address, QDBusConnection::BusType type, const char* role) {
        if (!address && type == QDBusConnection::SystemBus) return QDBusConnection::systemBus();
        // No session bus named: asking for one would start a bus of the process's own, where no screen saver runs.
        if (!address) {
            return quorvane_core::session_bus::address_set() ? QDBusConnection::sessionBus()
                                                             : QDBusConnection(QString());
        }
        const QString name = QStringLiteral("quorvane-lock-signals-%1-%2").arg(next_connection++).arg(role);
        connection_names.push_back(name);
        return QDBusConnection::connectToBus(text(*address), name);
    }

    void run() override {
        // Built here and not as a member of Listener: a QObject belongs to the thread that creates
        // it, and QtDBus calls its slots on that thread.
        LockSignalReceiver receiver(on_lock, received);
        std::vector<std::string> subscribed;
        QDBusConnection session = open(buses.session_bus, QDBusConnection::SessionBus, "session");
        if (session.isConnected()) {
            // The service name doubles as the interface name. No object path is given, so the
            // signal is accepted from any path of that service.
            for (const char* service : kScreenSavers) {
                if (session.connect(service, QString(), service, "ActiveChanged", &receiver,
                                    SLOT(screen_saver_active_changed(bool)))) {
                    subscribed.push_back(std::string(service) + ".ActiveChanged");
                }
            }
            round_trip(session);
        } else {
            QLOG_WARN("quorvane::services::device_privacy", "no session bus for screen-lock signals: {}",
                      session.lastError().message().toStdString());
        }
        QDBusConnection system = open(buses.system_bus, QDBusConnection::SystemBus, "system");
        if (system.isConnected()) {
            if (system.connect(kLogin, kLoginPath, kLoginManager, "PrepareForSleep", &receiver,
                               SLOT(prepare_for_sleep(bool)))) {
                subscribed.push_back("login1.Manager.PrepareForSleep");
            }
            auto path = buses.login_session_path ? std::optional<QString>(text(*buses.login_session_path))
                                                 : login_session_path(system);
            if (path && system.connect(kLogin, *path, kLoginSession, "Lock", &receiver, SLOT(session_lock()))) {
                subscribed.push_back("login1.Session.Lock");
            } else if (!path) {
                QLOG_INFO("quorvane::services::device_privacy",
                          "no login session found on logind; its session lock is not followed");
            }
            round_trip(system);
        } else {
            QLOG_WARN("quorvane::services::device_privacy", "no system bus for sleep signals: {}",
                      system.lastError().message().toStdString());
        }
        // Must come before exec(), which does not return until quit(), while start() is blocked on
        // this value. If every call times out, the two round trips and the two logind questions
        // alone take 4 x 2000 ms = 8 s before it is set.
        ready.set_value(std::move(subscribed));
        exec();
        for (const QString& name : connection_names) QDBusConnection::disconnectFromBus(name);
    }
};

quorvane_core::Result<std::unique_ptr<SystemLockSignals>> SystemLockSignals::start(LockSignalBuses buses,
                                                                                   std::function<void()> on_lock) {
    if (QCoreApplication::instance() == nullptr) {
        return quorvane_core::fail("D-Bus signals need the Qt application object");
    }
    std::unique_ptr<SystemLockSignals> started(new SystemLockSignals());
    started->listener_ = std::make_unique<Listener>();
    Listener& listener = *started->listener_;
    // run() reads both members without a lock, so they are set before the thread starts and left
    // alone afterwards.
    listener.buses = std::move(buses);
    listener.on_lock = std::move(on_lock);
    auto subscribed = listener.ready.get_future();
    listener.start();
    const std::vector<std::string> names = subscribed.get();
    if (names.empty()) return quorvane_core::fail("no screen-lock or sleep signal could be subscribed to");
    QLOG_INFO("quorvane::services::device_privacy", "following {}", fmt::join(names, ", "));
    return started;
}

std::uint64_t SystemLockSignals::received() const { return listener_->received.load(); }

SystemLockSignals::~SystemLockSignals() {
    // quit() only asks the event loop to end; wait() joins the thread, which must be over before
    // the QThread object is destroyed. The object must therefore not be destroyed from within
    // on_lock: a thread cannot wait for itself.
    if (listener_) {
        listener_->quit();
        listener_->wait();
    }
}

}  // namespace quorvane::services::device_privacy::platform

#include "system_lock_signals.moc"
