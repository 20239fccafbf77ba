/* Takes each exec, fork and process exit inside the kernel, with what the
 * history records of it, and writes it to a ring buffer that
 * CEbpfProcessSource reads. Raw tracepoints: they need neither tracefs nor
 * kprobes. Every kernel field is read through CO-RE (KernelTypes.h). */
#include "KernelTypes.h"

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "ProcessEventRecord.h"

/* The kernel's flags for a task and for a thread group, stable since long
 * before the kernels this program loads on. */
#define PF_KTHREAD 0x00200000
#define SIGNAL_GROUP_EXIT 0x00000004

char LICENSE[] SEC("license") = "Dual MIT/GPL";

struct {
    __uint(type, BPF_MAP_TYPE_RINGBUF);
    __uint(max_entries, 2 * 1024 * 1024);
} records SEC(".maps");

/* Where an exec record is put together before it is copied into the
 * ring buffer at its own length. */
struct {
    __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
    __uint(max_entries, 1);
    __type(key, __u32);
    __type(value, struct trellow_exec_record);
} exec_scratch SEC(".maps");

/* Set by the reader while it drains on a timer: records then wake nobody.
 * Otherwise the kernel wakes the reader when it had read everything. */
volatile __u32 reader_draining = 0;
/* Records that found no room, whose events are lost. */
__u64 lost_records = 0;

static __always_inline __u64 submit_flags(void) {
    return reader_draining ? BPF_RB_NO_WAKEUP : 0;
}

static __always_inline void note_lost(void) {
    __sync_fetch_and_add(&lost_records, 1);
}

/* The components of the program file's path, from the file up to the root
 * of the mount tree, each ended by a NUL; the reader puts them in order.
 * The running length lives in the record, not in a register: the verifier
 * then sees the same state at each step and checks the loop's body once
 * per step instead of once per path through the steps before. */
static __always_inline void read_path(struct trellow_exec_record* rec, struct file* file) {
    struct dentry* dentry = BPF_CORE_READ(file, f_path.dentry);
    struct vfsmount* vfsmnt = BPF_CORE_READ(file, f_path.mnt);
    struct mount* mnt = (void*)vfsmnt - bpf_core_field_offset(struct mount, mnt);
    int depth;

    rec->path_bytes = 0;
    rec->flags |= TRELLOW_EXEC_PATH_CUT;
    for (depth = 0; depth < TRELLOW_PATH_DEPTH; depth++) {
        struct dentry* mnt_root = BPF_CORE_READ(vfsmnt, mnt_root);
        struct dentry* parent;
        __u32 off;
        long len;

        if (dentry == mnt_root) {
            struct mount* mnt_parent = BPF_CORE_READ(mnt, mnt_parent);
            if (mnt_parent == mnt) {
                rec->flags &= ~TRELLOW_EXEC_PATH_CUT;
                return;
            }
            /* Up to where this mount sits in its parent. */
            dentry = BPF_CORE_READ(mnt, mnt_mountpoint);
            mnt = mnt_parent;
            vfsmnt = (void*)mnt + bpf_core_field_offset(struct mount, mnt);
            continue;
        }
        off = *(volatile __u32*)&rec->path_bytes;
        if (off > TRELLOW_PATH_BYTES - TRELLOW_NAME_BYTES) {
            return;
        }
        len = bpf_probe_read_kernel_str(&rec->data[off & (TRELLOW_PATH_BYTES - 1)],
                                        TRELLOW_NAME_BYTES, BPF_CORE_READ(dentry, d_name.name));
        if (len <= 0) {
            return;
        }
        rec->path_bytes = off + len;
        parent = BPF_CORE_READ(dentry, d_parent);
        if (parent == dentry) {
            /* The root of a tree that is mounted nowhere (a memfd's): its
             * name is the whole path. */
            rec->flags &= ~TRELLOW_EXEC_PATH_CUT;
            return;
        }
        dentry = parent;
    }
}

SEC("raw_tp/sched_process_exec")
int BPF_PROG(on_exec, struct task_struct* task, pid_t old_pid, struct linux_binprm* bprm) {
    __u32 pid = BPF_CORE_READ(task, tgid);
    __u64 time_ns = bpf_ktime_get_ns();
    unsigned long arg_start = BPF_CORE_READ(task, mm, arg_start);
    unsigned long arg_end = BPF_CORE_READ(task, mm, arg_end);
    __u64 args_bytes = arg_end > arg_start ? arg_end - arg_start : 0;
    struct trellow_exec_record* rec;
    __u32 zero = 0;
    __u32 off;
    __u32 n;
    int i;

    /* The arguments past the inline ones first, so that the reader has them
     * when their exec record comes. */
    for (i = 0; i < 4; i++) {
        __u64 offset = TRELLOW_ARGS_INLINE + (__u64)i * TRELLOW_ARGS_CHUNK;
        struct trellow_args_record* chunk;
        __u64 bytes;

        if (offset >= args_bytes) {
            break;
        }
        bytes = args_bytes - offset;
        if (bytes > TRELLOW_ARGS_CHUNK) {
            bytes = TRELLOW_ARGS_CHUNK;
        }
        chunk = bpf_ringbuf_reserve(&records, sizeof(*chunk), 0);
        if (!chunk) {
            /* No event is lost: the reader marks the arguments as cut. */
            break;
        }
        chunk->head.kind = TRELLOW_RECORD_ARGS;
        chunk->head.pid = pid;
        chunk->head.time_ns = time_ns;
        chunk->offset = offset;
        if (bpf_probe_read_user(chunk->args, bytes, (const void*)(arg_start + offset)) != 0) {
            bytes = 0;
        }
        chunk->bytes = bytes;
        bpf_ringbuf_submit(chunk, submit_flags());
    }

    rec = bpf_map_lookup_elem(&exec_scratch, &zero);
    if (!rec) {
        return 0;
    }
    rec->head.kind = TRELLOW_RECORD_EXEC;
    rec->head.pid = pid;
    rec->head.time_ns = time_ns;
    rec->parent_pid = BPF_CORE_READ(task, real_parent, tgid);
    rec->uid = BPF_CORE_READ(task, cred, euid.val);
    rec->flags = 0;
    rec->args_bytes = args_bytes > 0xffffffffULL ? 0xffffffffU : (__u32)args_bytes;
    BPF_CORE_READ_STR_INTO(&rec->comm, task, comm);
    read_path(rec, BPF_CORE_READ(bprm, file));
    /* The arguments right after the path. */
    off = *(volatile __u32*)&rec->path_bytes;
    if (off > TRELLOW_PATH_BYTES) {
        off = TRELLOW_PATH_BYTES;
    }
    n = args_bytes > TRELLOW_ARGS_INLINE ? TRELLOW_ARGS_INLINE : (__u32)args_bytes;
    if (bpf_probe_read_user(&rec->data[off], n, (const void*)arg_start) != 0) {
        n = 0;
    }
    rec->inline_bytes = n;
    if (bpf_ringbuf_output(&records, rec,
                           __builtin_offsetof(struct trellow_exec_record, data) + off + n,
                           submit_flags()) != 0) {
        note_lost();
    }
    return 0;
}

SEC("raw_tp/sched_process_exit")
int BPF_PROG(on_exit, struct task_struct* task) {
    struct trellow_exit_record* rec;
    struct signal_struct* signal;
    bool group_dead;
    __u32 status;

    if (BPF_CORE_READ(task, flags) & PF_KTHREAD) {
        return 0;
    }
    signal = BPF_CORE_READ(task, signal);
    /* Newer kernels say whether the whole group died; older ones counted
     * the live threads down before this point. */
    if (bpf_core_field_exists(struct trace_event_raw_sched_process_exit, group_dead)) {
        group_dead = (bool)ctx[1];
    } else {
        group_dead = BPF_CORE_READ(signal, live.counter) == 0;
    }
    if (!group_dead) {
        return 0;
    }
    /* What wait() will report: the group's status when a signal or
     * exit_group ended it, else the one its leader left (which may have
     * ended before this last thread). */
    if (BPF_CORE_READ(signal, flags) & SIGNAL_GROUP_EXIT) {
        status = BPF_CORE_READ(signal, group_exit_code);
    } else {
        status = BPF_CORE_READ(task, group_leader, exit_code);
    }
    rec = bpf_ringbuf_reserve(&records, sizeof(*rec), 0);
    if (!rec) {
        note_lost();
        return 0;
    }
    rec->head.kind = TRELLOW_RECORD_EXIT;
    rec->head.pid = BPF_CORE_READ(task, tgid);
    rec->head.time_ns = bpf_ktime_get_ns();
    rec->wait_status = status;
    rec->unused = 0;
    bpf_ringbuf_submit(rec, submit_flags());
    return 0;
}

SEC("raw_tp/sched_process_fork")
int BPF_PROG(on_fork, struct task_struct* parent, struct task_struct* child) {
    struct trellow_fork_record* rec;
    __u32 pid = BPF_CORE_READ(child, pid);

    /* Threads and kernel threads run no program of their own. */
    if (pid != (__u32)BPF_CORE_READ(child, tgid) || (BPF_CORE_READ(child, flags) & PF_KTHREAD)) {
        return 0;
    }
    rec = bpf_ringbuf_reserve(&records, sizeof(*rec), 0);
    if (!rec) {
        note_lost();
        return 0;
    }
    rec->head.kind = TRELLOW_RECORD_FORK;
    rec->head.pid = pid;
    rec->head.time_ns = bpf_ktime_get_ns();
    rec->parent_pid = BPF_CORE_READ(child, real_parent, tgid);
    rec->unused = 0;
    bpf_ringbuf_submit(rec, submit_flags());
    return 0;
}
