// A completion port: a mutex-guarded FIFO of completions and an eventfd that
// is readable exactly while completions are queued, so that a thread can wait
// on it alone or together with sockets in an epoll set.
#pragma once

#include <cstdint>

struct keloHandler_t;

struct keloCompletion_t
{
    keloHandler_t* key;
    void* record;
    int32_t bytes;
    int32_t error;
};

struct keloCompletionPort_t;

keloCompletionPort_t* kelo_completionPortCreate();
void kelo_completionPortDestroy(keloCompletionPort_t* port);
// Queues a completion: 0, or -1 when out of memory.
int kelo_completionPortPost(keloCompletionPort_t* port, keloHandler_t* key, void* record, int32_t bytes,
                            int32_t error);
// Takes the oldest completion: true when there was one.
bool kelo_completionPortTryGet(keloCompletionPort_t* port, keloCompletion_t* out);
// Waits without time-out for a completion: 0, or -1 with errno.
int kelo_completionPortGet(keloCompletionPort_t* port, keloCompletion_t* out);
// The eventfd (readable while completions are queued).
int kelo_completionPortFd(const keloCompletionPort_t* port);
uint32_t kelo_completionPortSize(keloCompletionPort_t* port);
// Drops the queued completions of a key (a handler about to be destroyed).
void kelo_completionPortPurge(keloCompletionPort_t* port, const keloHandler_t* key);
