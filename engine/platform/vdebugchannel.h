// The debug viewer channel: a local stream socket named after the viewer's title, in the
// user's runtime directory ($XDG_RUNTIME_DIR, else a private 0700 directory of ours under
// /tmp). A message is its 32-bit value, its byte count and its bytes; the viewer answers with
// a 64-bit result. Both ends accept only a peer of the same user. Any thread; one listener
// object belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Sends one message to the viewer with this title and waits for its answer. Returns true and
// sets *answer when a viewer of ours answered; false when none listens or the exchange failed.
bool VDebugChannelSend(const char* title, uint32_t value, const char* text, uint32_t bytes,
                       int64_t* answer);

// Writes the socket path for title into path (size bytes). False when no private directory
// can be had or the path does not fit.
bool VDebugChannelPath(const char* title, char* path, size_t size);

struct VDebugMessage {
    uint32_t value;
    uint32_t bytes; // length of text without the terminator
    char* text;     // zero-terminated, owned by the listener until the next Receive
    uint32_t peerUid;
};

class VDebugChannelListener {
public:
    VDebugChannelListener() = default;
    ~VDebugChannelListener(); // closes and removes the socket
    VDebugChannelListener(const VDebugChannelListener&) = delete;
    VDebugChannelListener& operator=(const VDebugChannelListener&) = delete;

    // Starts listening for title. False when the directory or socket cannot be made, or
    // another viewer already listens there (a stale socket is replaced).
    bool Listen(const char* title);
    // Waits for the next message of a peer of the same user and fills *message. A peer of
    // another user is refused (closed unanswered) and counted in RefusedCount; a peer that
    // sends a malformed message is dropped. False only when the listener failed or was shut.
    bool Receive(VDebugMessage* message);
    // Answers the message last received and ends that exchange. False if the peer is gone.
    bool Answer(int64_t result);
    // Makes a blocked Receive return false; may be called from another thread.
    void Shutdown();
    uint32_t RefusedCount() const { return refused_; }
    const char* Path() const { return path_; }

private:
    int socket_ = -1;
    int peer_ = -1;
    int wake_[2] = {-1, -1};
    uint32_t refused_ = 0;
    char* text_ = nullptr;
    uint32_t textCapacity_ = 0;
    char path_[108] = {};
};
