// The debug viewer channel: a local stream socket named after the viewer's title, in the
// user's runtime directory ($XDG_RUNTIME_DIR, else a private 0700 directory of ours,
// vantor-<uid>, under $TMPDIR or /tmp). A message is its 32-bit value, its byte count and its
// bytes; the viewer answers with a 64-bit result. Both ends accept only a peer of the same user.
// Each object belongs to one thread (Shutdown excepted).
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the socket path for title into path (size bytes); a '/' in the title becomes '_'.
// With create, makes the private directory when it is missing. False when no private
// directory can be had (one not ours, not 0700 or a link) or the path does not fit.
bool VDebugChannelPath(const char* title, bool create, char* path, size_t size);

// One exchange with a viewer: Connect, then Exchange once.
class VDebugChannelClient {
public:
    VDebugChannelClient() = default;
    ~VDebugChannelClient(); // closes the connection
    VDebugChannelClient(const VDebugChannelClient&) = delete;
    VDebugChannelClient& operator=(const VDebugChannelClient&) = delete;

    // Connects to the viewer with this title. False when none listens or it runs as
    // another user.
    bool Connect(const char* title);
    // Sends value, bytes and the bytes of text, then waits for the answer. False when the
    // viewer went away before answering.
    bool Exchange(uint32_t value, const char* text, uint32_t bytes, int64_t* answer);

private:
    int socket_ = -1;
};

inline constexpr uint32_t VDEBUG_MESSAGE_MAX = 65536; // longer messages are dropped

struct VDebugMessage {
    uint32_t value;
    uint32_t bytes;   // length of text without the terminator
    const char* text; // zero-terminated; valid until the next Receive
    uint32_t peerUid; // the sender's user id
};

enum class VDebugReceive {
    Message, // *message is filled; call Answer
    Refused, // a peer of another user was closed unanswered; peerUid is filled
    Dropped, // a peer sent no whole message (or one too long) and was closed
    Closed,  // Shutdown was called or the listener failed
};

class VDebugChannelListener {
public:
    VDebugChannelListener() = default;
    ~VDebugChannelListener(); // closes and removes the socket it made
    VDebugChannelListener(const VDebugChannelListener&) = delete;
    VDebugChannelListener& operator=(const VDebugChannelListener&) = delete;

    // Starts listening for title. False when this object listens already, the directory or
    // socket cannot be made, another viewer listens there, or something other than our stale
    // socket has the name; a failed Listen keeps nothing open and may be tried again.
    bool Listen(const char* title);
    // Waits for the next peer and reads its message.
    VDebugReceive Receive(VDebugMessage* message);
    // Answers the message last received and ends that exchange. False if the peer is gone.
    bool Answer(int64_t result);
    // Makes a waiting or later Receive return Closed; may be called from another thread.
    void Shutdown();
    const char* Path() const { return path_; }

private:
    void ClosePeer();

    int socket_ = -1;
    int peer_ = -1;
    int wake_[2] = {-1, -1};
    char* text_ = nullptr;
    uint32_t capacity_ = 0;
    char path_[108] = {};
};
