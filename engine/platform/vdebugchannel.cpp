/*
 * Carries one text message and one 64-bit answer per connection over a Unix stream socket. A
 * client calls Connect and then Exchange, which uses the connection up; a listener calls Listen
 * once and then alternates Receive and Answer. Both ends derive the socket path from the title
 * through VDebugChannelPath, and both compare the peer's user with their own before any message
 * text passes. Shutdown reaches a blocked Receive through a pipe that is polled beside the
 * listening socket.
 */
#include "include/vdebugchannel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sent as raw memory, 8 bytes in host order, which works because both ends run on one machine. The
// text follows without a terminator, so both ends must agree on this layout.
struct WIREHEADER {
    uint32_t value;
    uint32_t bytes;
};

// A viewer that stops reading mid-message must not hold the other end for ever.
constexpr int PEER_TIMEOUT_SECONDS = 5;

// The private directory under $TMPDIR (else /tmp) when there is no runtime directory. It must
// be a real directory (not a link), ours, and closed to everyone else; anything else there is
// refused, never repaired.
bool PrivateTmpDir(bool create, char* dir, size_t size) {
    const char* base = getenv("TMPDIR");
    if (!base || base[0] != '/') base = "/tmp";
    // With no TMPDIR and user 1000 this gives "/tmp/vantor-1000". snprintf returns the length it
    // wanted, so a result of size or more means the path was cut.
    const int n = snprintf(dir, size, "%s/vantor-%u", base, unsigned(geteuid()));
    if (n < 0 || size_t(n) >= size) return false;
    // An existing directory is no error here; the lstat below decides whether it can be used.
    // Without create, a missing directory fails there instead.
    if (create && mkdir(dir, 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 0777) != 0700)
        return false;
    return true;
}

bool FillAddress(const char* path, sockaddr_un* address) {
    memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    const size_t length = strlen(path);
    // The length must leave room for the terminator: with the 108-byte sun_path of Linux the
    // longest path is 107 bytes.
    if (length >= sizeof(address->sun_path)) return false;
    memcpy(address->sun_path, path, length + 1);
    return true;
}

// The kernel supplies these credentials, not the peer's messages. On failure *uid is left as it
// was, which is why Receive sets its copy to 0 first.
bool PeerUid(int fd, uint32_t* uid) {
    ucred credentials;
    socklen_t length = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials))
        return false;
    *uid = uint32_t(credentials.uid);
    return true;
}

bool SendAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size) {
        // A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
        // vanished peer into an error return; without it SIGPIPE could end the process.
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool ReceiveAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size) {
        const ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // 0 means the peer closed before all bytes came; an expired receive timeout arrives as a
        // negative result. Both leave the message incomplete.
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Resetting to -1 makes a second call harmless; otherwise it could close an unrelated descriptor
// that has since received the same number.
void CloseFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

int ConnectTo(const char* path) {
    sockaddr_un address;
    if (!FillAddress(path, &address)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int result;
    do {
        result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// The create flag matters only for the fallback directory; a runtime directory is taken as it is.
// In "/run/user/1000" the title "a/b" gives "/run/user/1000/a_b".
bool VDebugChannelPath(const char* title, bool create, char* path, size_t size) {
    char dir[96];
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        const int n = snprintf(dir, sizeof(dir), "%s", runtime);
        if (n < 0 || size_t(n) >= sizeof(dir)) return false;
    } else if (!PrivateTmpDir(create, dir, sizeof(dir))) {
        return false;
    }
    const int n = snprintf(path, size, "%s/", dir);
    if (n < 0 || size_t(n) >= size) return false;
    // The title is the socket's file name; a separator in it would leave the directory.
    size_t at = size_t(n);
    for (const char* c = title; *c; ++c) {
        // Keeps one byte for the terminator. With size 108 and the 15 bytes of "/run/user/1000/",
        // a title of 92 bytes fits and one of 93 fails.
        if (at + 1 >= size) return false;
        path[at++] = *c == '/' ? '_' : *c;
    }
    path[at] = '\0';
    return true;
}

VDebugChannelClient::~VDebugChannelClient() {
    CloseFd(&socket_);
}

bool VDebugChannelClient::Connect(const char* title) {
    CloseFd(&socket_);
    char path[sizeof(sockaddr_un::sun_path)];
    if (!VDebugChannelPath(title, false, path, sizeof(path))) return false;
    socket_ = ConnectTo(path);
    if (socket_ < 0) return false;
    // A socket under that name made by someone else gets no text of ours.
    uint32_t uid;
    if (!PeerUid(socket_, &uid) || uid != geteuid()) {
        CloseFd(&socket_);
        return false;
    }
    return true;
}

// Closes the connection whatever the outcome, so each message needs a new Connect. *answer is
// written only when the whole result arrived.
bool VDebugChannelClient::Exchange(uint32_t value, const char* text, uint32_t bytes,
                                   int64_t* answer) {
    if (socket_ < 0) return false;
    const WIREHEADER header{value, bytes};
    int64_t result = 0;
    const bool ok = SendAll(socket_, &header, sizeof(header)) && SendAll(socket_, text, bytes) &&
                    ReceiveAll(socket_, &result, sizeof(result));
    CloseFd(&socket_);
    if (ok) *answer = result;
    return ok;
}

VDebugChannelListener::~VDebugChannelListener() {
    ClosePeer();
    // An open socket_ means Listen succeeded and path_ names our own socket. Unlinking without
    // that test could remove the socket of another viewer.
    if (socket_ >= 0) {
        CloseFd(&socket_);
        unlink(path_);
    }
    CloseFd(&wake_[0]);
    CloseFd(&wake_[1]);
    std::free(text_);
}

bool VDebugChannelListener::Listen(const char* title) {
    if (socket_ >= 0) return false;
    char path[sizeof(path_)];
    sockaddr_un address;
    if (!VDebugChannelPath(title, true, path, sizeof(path)) || !FillAddress(path, &address))
        return false;
    struct stat st;
    // bind fails on a name that exists, so a leftover must go first. Connecting tells the cases
    // apart: an answer means a live listener, and otherwise only a socket owned by this user is
    // removed.
    if (lstat(path, &st) == 0) {
        const int live = ConnectTo(path);
        if (live >= 0) {
            close(live); // another viewer has the name
            return false;
        }
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid() || unlink(path) != 0) return false;
    }
    // A failed Listen leaves nothing open, so that it can be tried again.
    const auto fail = [this] {
        CloseFd(&socket_);
        CloseFd(&wake_[0]);
        CloseFd(&wake_[1]);
        return false;
    };
    if (pipe2(wake_, O_CLOEXEC) != 0) return fail();
    socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return fail();
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return fail();
    // Copied only after bind, when the name is really ours. From here a failure must also unlink
    // it, since fail() resets socket_ and the destructor would then leave the file behind.
    memcpy(path_, path, sizeof(path_));
    // The directory is private already and the credential check on accept is the real guard;
    // the mode only keeps other users from connecting at all.
    if (chmod(path_, 0600) != 0 || listen(socket_, 16) != 0) {
        unlink(path_);
        return fail();
    }
    return true;
}

void VDebugChannelListener::ClosePeer() {
    CloseFd(&peer_);
}

// Drops a peer still unanswered, then handles one connection. Dropped and Refused concern that
// connection alone and the caller may call again; Closed means that the listener itself is
// finished. The text stays in text_, which the next call may overwrite or free.
VDebugReceive VDebugChannelListener::Receive(VDebugMessage* message) {
    ClosePeer();
    if (socket_ < 0) return VDebugReceive::Closed;
    for (;;) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // The wake pipe is tested before the socket, so a shutdown wins over a connection that is
        // already waiting.
        if (ready < 0 || fds[1].revents) return VDebugReceive::Closed;
        if (fds[0].revents & (POLLERR | POLLNVAL)) return VDebugReceive::Closed;
        if (fds[0].revents & POLLIN) break;
    }
    peer_ = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    // ECONNABORTED means the client gave up between poll and accept; the listening socket is still
    // good, so only this connection counts as lost.
    if (peer_ < 0)
        return errno == EINTR || errno == ECONNABORTED ? VDebugReceive::Dropped
                                                       : VDebugReceive::Closed;
    uint32_t uid = 0;
    if (!PeerUid(peer_, &uid) || uid != geteuid()) {
        ClosePeer();
        // For a refused peer only peerUid is filled in; the other fields keep their old contents.
        // It is 0 when the credentials could not be read.
        message->peerUid = uid;
        return VDebugReceive::Refused;
    }
    const timeval timeout{PEER_TIMEOUT_SECONDS, 0};
    setsockopt(peer_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(peer_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));

    WIREHEADER header;
    // The announced length is checked before memory is reserved for it.
    if (!ReceiveAll(peer_, &header, sizeof(header)) || header.bytes > VDEBUG_MESSAGE_MAX) {
        ClosePeer();
        return VDebugReceive::Dropped;
    }
    // The buffer only grows: a 10-byte message makes it 11 bytes, and a later one of 4 bytes
    // reuses it. The old block is freed only once the new one exists, so a failed allocation
    // leaves text_ and capacity_ matching.
    if (header.bytes + 1 > capacity_) {
        char* bigger = static_cast<char*>(std::malloc(header.bytes + 1));
        if (!bigger) {
            ClosePeer();
            return VDebugReceive::Dropped;
        }
        std::free(text_);
        text_ = bigger;
        capacity_ = header.bytes + 1;
    }
    if (!ReceiveAll(peer_, text_, header.bytes)) {
        ClosePeer();
        return VDebugReceive::Dropped;
    }
    text_[header.bytes] = '\0';
    message->value = header.value;
    message->bytes = header.bytes;
    message->text = text_;
    message->peerUid = uid;
    return VDebugReceive::Message;
}

// Works once per received message: the peer is closed afterwards, so a second call returns false.
bool VDebugChannelListener::Answer(int64_t result) {
    if (peer_ < 0) return false;
    const bool ok = SendAll(peer_, &result, sizeof(result));
    ClosePeer();
    return ok;
}

// Nothing reads this byte, so the pipe stays readable and every later Receive returns Closed too.
// The listener must outlive the call, as its destructor closes the pipe.
void VDebugChannelListener::Shutdown() {
    if (wake_[1] >= 0) {
        const char byte = 1;
        ssize_t ignored = write(wake_[1], &byte, 1);
        (void)ignored;
    }
}
