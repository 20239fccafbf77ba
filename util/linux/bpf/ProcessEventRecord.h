/* The records the process-event program writes into its ring buffer, read
 * by CEbpfProcessSource: plain C, fixed-width fields, shared by both sides.
 * Every record starts with its kind. */
#ifndef TRELLOW_PROCESS_EVENT_RECORD_H
#define TRELLOW_PROCESS_EVENT_RECORD_H

#ifndef __bpf__
#include <linux/types.h>
#endif

enum {
    TRELLOW_RECORD_EXEC = 1,
    TRELLOW_RECORD_ARGS = 2,
    TRELLOW_RECORD_EXIT = 3,
    TRELLOW_RECORD_FORK = 4,
};

enum {
    /* The argument bytes an exec record carries itself. */
    TRELLOW_ARGS_INLINE = 1024,
    /* The argument bytes of one further record. */
    TRELLOW_ARGS_CHUNK = 16384,
    /* The most argument bytes taken from one exec: the inline ones and up
     * to four further records. */
    TRELLOW_ARGS_MOST = TRELLOW_ARGS_INLINE + 4 * TRELLOW_ARGS_CHUNK,
    /* The program's path: its components from the file up to the root,
     * each ended by a NUL, at most this many of them in this many bytes. */
    TRELLOW_PATH_DEPTH = 32,
    TRELLOW_PATH_BYTES = 4096,
    /* The most bytes of one component (NAME_MAX and its NUL). */
    TRELLOW_NAME_BYTES = 256,
    TRELLOW_COMM_BYTES = 16,
};

/* Flags of an exec record. */
enum {
    /* The path's walk stopped before the root (too deep, too long). */
    TRELLOW_EXEC_PATH_CUT = 1,
};

struct trellow_record_head {
    __u32 kind;
    __u32 pid;     /* the process (thread group) id */
    __u64 time_ns; /* CLOCK_MONOTONIC, when the kernel saw it */
};

/* Sent after the further argument records of the same exec, so that the
 * reader has them all once this comes. It ends after the path and the inline
 * arguments: most execs take a few hundred bytes of the ring buffer. */
struct trellow_exec_record {
    struct trellow_record_head head;
    __u32 parent_pid; /* the real parent's process id */
    __u32 uid;        /* effective */
    __u32 flags;
    __u32 path_bytes;   /* of path, the components leaf first */
    __u32 args_bytes;   /* the whole argument area's length */
    __u32 inline_bytes; /* of args, at most TRELLOW_ARGS_INLINE */
    char comm[TRELLOW_COMM_BYTES];
    /* path_bytes of the path's components, then inline_bytes of arguments;
     * TRELLOW_NAME_BYTES more than both need at most, as a name may start
     * anywhere in the first TRELLOW_PATH_BYTES. */
    char data[TRELLOW_PATH_BYTES + TRELLOW_ARGS_INLINE + TRELLOW_NAME_BYTES];
};

/* Argument bytes from offset on, before their exec record. */
struct trellow_args_record {
    struct trellow_record_head head;
    __u32 offset;
    __u32 bytes;
    char args[TRELLOW_ARGS_CHUNK];
};

/* The last thread of a process ended. */
struct trellow_exit_record {
    struct trellow_record_head head;
    __u32 wait_status; /* as wait() reports it */
    __u32 unused;
};

/* A new process (not a thread): its parent. */
struct trellow_fork_record {
    struct trellow_record_head head;
    __u32 parent_pid;
    __u32 unused;
};

#endif
