#pragma once
// Jump hosts: a session reaches its server through a chain of other servers. Each jump host is connected (through the
// one before it), verified and logged in like the server itself; a direct-tcpip channel to the next host then becomes
// the next session's transport through a socket pair, relayed by a thread of the jump host's own. The chain is ours
// end to end, so every host's key goes through the same prompt and known hosts.

#include <libssh/libssh.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/ssh/command_inbox.hpp"
#include "quorvane_core/ssh/connection.hpp"
#include "quorvane_core/ssh/session.hpp"

namespace quorvane_core::ssh {

// One jump host's session once its channel to the next host is open: its thread relays between the channel and the
// local end of the socket pair until either side ends or the link is dropped, then disconnects.
class JumpLink {
public:
    JumpLink(std::unique_ptr<SshConnection> connection, ssh_channel channel, int local_end);
    JumpLink(const JumpLink&) = delete;
    JumpLink& operator=(const JumpLink&) = delete;
    // Stops the thread and waits for it.
    ~JumpLink();

private:
    void run(ssh_channel channel, int local_end);

    std::unique_ptr<SshConnection> connection_;
    int stop_fd_ = -1;
    std::thread thread_;
};

// The way to a server through jump hosts: the links to keep for the session's life and the transport to connect over.
struct JumpChain {
    std::vector<std::unique_ptr<JumpLink>> links;
    int transport = -1;
};

// Connects through `hops`, first to last, to `host:port`, sending a `Hop` event at each step. Fails with the failing
// hop named ("jump host {host}:{port}: ..."), or with `kConnectionCancelled` when the client asks to close.
Result<JumpChain> connect_through(const std::vector<JumpHost>& hops, const std::string& host, std::uint16_t port,
                                  const std::vector<KnownHost>& known_hosts, const EventSender& events,
                                  CommandInbox& commands, Deadline deadline);

}  // namespace quorvane_core::ssh
