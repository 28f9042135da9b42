/*
 * The C interface between Vidrake and its plug-ins.
 *
 * The host (the application) gives each plug-in library a registrar: a plain
 * struct with an interface version, an opaque host context and a few function
 * pointers. Everything that crosses this boundary is a C type. Messages cross as
 * encoded bytes only (see plugin_api/Codec.h for the encoding); each side copies
 * what it receives and frees only what it made. No C++ type, no exception and no
 * allocator crosses the boundary.
 *
 * Threads: the host calls a plug-in only on its own (interface) thread, and the
 * plug-in calls the registrar's functions only on that thread.
 *
 * Replies: a message handler receives a reply id and must answer with
 * send_reply before it returns. After the handler returns the id is spent: a late
 * reply is refused (VIDRAKE_PLUGIN_UNKNOWN_REPLY), and the host reports "no reply"
 * to its caller. A second reply is refused too (VIDRAKE_PLUGIN_ALREADY_ANSWERED),
 * and the host then reports "duplicate reply" instead of either answer: the
 * plug-in broke the protocol, so neither answer is trusted. Ids are never reused
 * within a registrar.
 *
 * Ownership: adopt_object hands an object to the registrar; when the host
 * destroys the registrar it first removes every message handler, then calls each
 * adopted object's destroy function, the most recently adopted first. That is
 * also how a plug-in learns that the registrar is going away.
 *
 * A plug-in library exports one function with C linkage, named
 * <Name>PluginRegisterWithRegistrar, of type VidrakePluginRegisterFunction. The
 * registrar pointer stays valid until the destroy functions have run.
 */
#ifndef VIDRAKE_PLUGIN_H
#define VIDRAKE_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VIDRAKE_PLUGIN_EXTERN_C extern "C"
#else
#define VIDRAKE_PLUGIN_EXTERN_C
#endif

/* Marks the one function a plug-in library exports. */
#if defined(_WIN32)
#define VIDRAKE_PLUGIN_EXPORT __declspec(dllexport)
#else
#define VIDRAKE_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever the layout or meaning of the registrar changes. */
#define VIDRAKE_PLUGIN_ABI_VERSION 1u

/* Results of the registrar's functions. */
enum {
    VIDRAKE_PLUGIN_OK = 0,
    VIDRAKE_PLUGIN_INVALID_ARGUMENT = 1, /* null pointer, empty or non-UTF-8 name */
    VIDRAKE_PLUGIN_UNKNOWN_REPLY = 2,    /* reply id not pending (spent, late or made up) */
    VIDRAKE_PLUGIN_SHUTTING_DOWN = 3,    /* the registrar is being destroyed */
    VIDRAKE_PLUGIN_OUT_OF_MEMORY = 4,
    VIDRAKE_PLUGIN_ALREADY_ANSWERED = 5 /* a second reply to the same message */
};

typedef uint64_t VidrakeReplyId;

/* Called with one incoming message. `message` is valid only during the call. */
typedef void (*VidrakeMessageHandler)(void* user_data, const uint8_t* message,
                                      size_t message_length, VidrakeReplyId reply);

/* Destroys an object handed over with adopt_object. */
typedef void (*VidrakeDestroyFunction)(void* object);

typedef struct VidrakePluginRegistrar {
    uint32_t abi_version; /* VIDRAKE_PLUGIN_ABI_VERSION of the host */
    uint32_t struct_size; /* sizeof(VidrakePluginRegistrar) as the host built it */
    void* host_context;   /* passed back as the first argument of every function */

    /* Installs `handler` for the channel (a NUL-terminated UTF-8 name, copied by
     * the host), replacing any earlier one; a null handler removes it. */
    int32_t (*set_message_handler)(void* host_context, const char* channel,
                                   VidrakeMessageHandler handler, void* user_data);

    /* Answers the message identified by `reply`. The host copies the bytes. */
    int32_t (*send_reply)(void* host_context, VidrakeReplyId reply, const uint8_t* bytes,
                          size_t length);

    /* Hands `object` to the registrar, which calls destroy(object) when it is
     * destroyed. On failure the object stays the caller's. */
    int32_t (*adopt_object)(void* host_context, void* object, VidrakeDestroyFunction destroy);
} VidrakePluginRegistrar;

typedef VidrakePluginRegistrar* VidrakePluginRegistrarRef;

/* The type of a plug-in library's registration export. */
typedef void (*VidrakePluginRegisterFunction)(VidrakePluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif /* VIDRAKE_PLUGIN_H */
