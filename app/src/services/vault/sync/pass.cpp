#include "quorvane/services/vault/sync/pass.hpp"

#include "quorvane/services/session/session.hpp"
#include "quorvane/services/vault/sync/steps.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/timer.hpp"

namespace quorvane::services::vault::sync {

namespace db = quorvane::shared::db;
namespace session = quorvane::services::session;

std::atomic<bool> FLUSHING{false};
std::atomic<bool> RERUN_NEEDED{false};

namespace {

// Releases `FLUSHING` when the pass ends, also when its task is dropped (the application shutting down), so that a
// later application in the same process can start passes again.
class FlushingRelease {
public:
    FlushingRelease() = default;
    FlushingRelease(const FlushingRelease&) = delete;
    FlushingRelease& operator=(const FlushingRelease&) = delete;
    ~FlushingRelease() {
        if (armed_) FLUSHING.store(false);
    }
    void release() {
        armed_ = false;
        FLUSHING.store(false);
    }

private:
    bool armed_ = true;
};

std::int64_t pending_operations(ui::App& app, const Uuid& vault_id) {
    if (!app.has_global<shared::db::AppDatabase>()) return 0;
    auto connection = shared::db::db_conn(app);
    auto count = connection->query_row(
        "SELECT COUNT(*) FROM sync_outbox WHERE vault_id = ?1",
        [](const db::Statement& row) { return row.column_int64(0); }, vault_id);
    return count ? *count : 0;
}

// Arms the next retry after a failed pass: the delay in force now, the one after it doubled up to the cap. The retry
// is one more `flush_vault`, which does nothing once the session is gone.
void arm_retry(ui::App& app) {
    std::chrono::seconds delay = kFirstRetryDelay;
    if (const auto* armed = app.try_global<SyncRetry>()) delay = armed->next_delay;
    auto task = app.spawn([](ui::App& a, std::chrono::seconds wait) -> ui::Task<void> {
        co_await ui::Timer::after(wait);
        flush_vault(a);
    }(app, delay));
    QLOG_INFO("quorvane::services::vault::sync", "Changes are still queued; trying again in {} s", delay.count());
    app.set_global(SyncRetry{std::move(task), delay, std::min(delay * 2, kMaxRetryDelay)});
}

ui::Task<void> run_pass(ui::App& app, Uuid vault_id, std::uint64_t generation) {
    FlushingRelease flushing;
    auto unchanged = [generation] { return session::SESSION_GENERATION.load() == generation; };
    bool failed = false;
    for (;;) {
        if (!unchanged()) break;
        RERUN_NEEDED.store(false);

        auto pushed = co_await flush_vault_inner(app, vault_id);
        if (!pushed) {
            QLOG_ERROR("quorvane::services::vault::sync", "Vault flush failed: {}", pushed.error().display());
            failed = true;
            if (unchanged()) (void)apply_sync_error(app, pushed.error());
            break;
        }
        if (!unchanged()) break;

        auto pulled = co_await pull_vault_inner(app, vault_id);
        if (!pulled) {
            QLOG_ERROR("quorvane::services::vault::sync", "Vault pull after flush failed: {}",
                       pulled.error().display());
            failed = true;
            const bool stop = unchanged() ? apply_sync_error(app, pulled.error()) : true;
            if (stop) break;
        }
        if (!unchanged()) break;

        const std::int64_t pending = pending_operations(app, vault_id);
        const bool rerun = RERUN_NEEDED.exchange(false);
        if (pending == 0 && !rerun) break;
        if (!unchanged()) break;
        failed = false;
    }
    flushing.release();
    if (RERUN_NEEDED.exchange(false)) {
        flush_vault(app);
    } else if (unchanged()) {
        // A retry armed earlier is this pass, or made moot by it: replaced when changes are still queued after a
        // failure, dropped otherwise.
        if (failed && pending_operations(app, vault_id) > 0) {
            arm_retry(app);
        } else if (app.has_global<SyncRetry>()) {
            (void)app.remove_global<SyncRetry>();
        }
    }
}

}  // namespace

void flush_vault(ui::App& app) {
    if (!live_device_token_present()) return;
    bool expected = false;
    if (!FLUSHING.compare_exchange_strong(expected, true)) {
        RERUN_NEEDED.store(true);
        return;
    }
    const Vault* open = app.try_global<Vault>();
    if (open == nullptr) {
        FLUSHING.store(false);
        return;
    }
    const Uuid vault_id = open->id;
    const std::uint64_t generation = session::SESSION_GENERATION.load();
    app.spawn(run_pass(app, vault_id, generation)).detach();
}

}  // namespace quorvane::services::vault::sync
