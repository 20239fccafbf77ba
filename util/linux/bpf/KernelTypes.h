/* The few kernel types and fields the process-event program reads, declared
 * with preserve_access_index: libbpf moves every field access to where the
 * running kernel's BTF puts that field when it loads the program, so this
 * header holds names only, never a kernel's layout. A field missing from the
 * running kernel fails the load, and the capture falls back to its other
 * sources. */
#ifndef TRELLOW_KERNEL_TYPES_H
#define TRELLOW_KERNEL_TYPES_H

typedef signed char __s8;
typedef unsigned char __u8;
typedef short __s16;
typedef unsigned short __u16;
typedef int __s32;
typedef unsigned int __u32;
typedef long long __s64;
typedef unsigned long long __u64;
typedef __u32 __wsum;
typedef __u16 __be16;
typedef __u32 __be32;
typedef __u64 __be64;
typedef _Bool bool;
typedef int pid_t;
typedef __u32 u32;
typedef __u64 u64;

enum {
    false = 0,
    true = 1,
};

/* The map kinds the program creates and the ring buffer's flag it passes
 * (uapi values, fixed by the ABI). */
enum bpf_map_type {
    BPF_MAP_TYPE_PERCPU_ARRAY = 6,
    BPF_MAP_TYPE_RINGBUF = 27,
};
enum {
    BPF_RB_NO_WAKEUP = 1,
};

typedef struct {
    int counter;
} atomic_t;

typedef struct {
    unsigned int val;
} kuid_t;

struct qstr {
    const unsigned char* name;
} __attribute__((preserve_access_index));

struct dentry {
    struct dentry* d_parent;
    struct qstr d_name;
} __attribute__((preserve_access_index));

struct vfsmount {
    struct dentry* mnt_root;
} __attribute__((preserve_access_index));

struct mount {
    struct mount* mnt_parent;
    struct dentry* mnt_mountpoint;
    struct vfsmount mnt;
} __attribute__((preserve_access_index));

struct path {
    struct vfsmount* mnt;
    struct dentry* dentry;
} __attribute__((preserve_access_index));

struct file {
    struct path f_path;
} __attribute__((preserve_access_index));

struct linux_binprm {
    struct file* file;
} __attribute__((preserve_access_index));

struct cred {
    kuid_t euid;
} __attribute__((preserve_access_index));

struct mm_struct {
    unsigned long arg_start;
    unsigned long arg_end;
} __attribute__((preserve_access_index));

struct signal_struct {
    atomic_t live;
    unsigned int flags;
    int group_exit_code;
} __attribute__((preserve_access_index));

struct task_struct {
    pid_t pid;
    pid_t tgid;
    struct task_struct* real_parent;
    struct task_struct* group_leader;
    const struct cred* cred;
    struct mm_struct* mm;
    struct signal_struct* signal;
    int exit_code;
    unsigned int flags;
    char comm[16];
} __attribute__((preserve_access_index));

/* The exit tracepoint's record: where a kernel passes group_dead to the
 * tracepoint, this struct has the field too. */
struct trace_event_raw_sched_process_exit {
    bool group_dead;
} __attribute__((preserve_access_index));

#endif
