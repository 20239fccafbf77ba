# The eBPF process source: the kernel program, compiled with clang for the
# BPF target, and its libbpf skeleton (bpftool gen skeleton), a header that
# carries the compiled object and the calls that open, load and attach it.
# The kernel types it reads are declared in util/linux/bpf/KernelTypes.h
# and relocated by libbpf at load time (CO-RE), so the build needs no BTF of
# its own machine's kernel.
#
# trellow_ebpf_skeleton(<target>) makes <target>'s sources able to include
# "ProcessEvents.skel.h" and links it with libbpf.
option(TRELLOW_EBPF "Build the eBPF process source (clang, bpftool, libbpf)" ON)

if(TRELLOW_EBPF)
    find_program(TRELLOW_BPF_CLANG NAMES clang clang-14 clang-15 clang-16)
    find_program(TRELLOW_BPFTOOL NAMES bpftool PATHS /usr/sbin /sbin)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LIBBPF IMPORTED_TARGET libbpf>=0.7)
    if(NOT TRELLOW_BPF_CLANG OR NOT TRELLOW_BPFTOOL OR NOT LIBBPF_FOUND)
        message(FATAL_ERROR "The eBPF process source needs clang, bpftool and libbpf-dev "
            "(scripts/deps.sh installs them), or configure with -DTRELLOW_EBPF=OFF")
    endif()
endif()

function(trellow_ebpf_skeleton target)
    set(source_dir ${PROJECT_SOURCE_DIR}/util/linux/bpf)
    set(out_dir ${PROJECT_BINARY_DIR}/generated/bpf)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64)$")
        set(arch x86)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
        set(arch arm64)
    else()
        set(arch ${CMAKE_SYSTEM_PROCESSOR})
    endif()
    add_custom_command(
        OUTPUT ${out_dir}/ProcessEvents.bpf.o
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
        COMMAND ${TRELLOW_BPF_CLANG} -target bpf -g -O2 -D__TARGET_ARCH_${arch}
            -Wall -Werror -I${source_dir}
            -c ${source_dir}/ProcessEvents.bpf.c -o ${out_dir}/ProcessEvents.bpf.o
        DEPENDS ${source_dir}/ProcessEvents.bpf.c ${source_dir}/KernelTypes.h
            ${source_dir}/ProcessEventRecord.h
        COMMENT "Compiling the eBPF process program"
        VERBATIM)
    add_custom_command(
        OUTPUT ${out_dir}/ProcessEvents.skel.h
        COMMAND ${TRELLOW_BPFTOOL} gen skeleton ${out_dir}/ProcessEvents.bpf.o
            name process_events > ${out_dir}/ProcessEvents.skel.h
        DEPENDS ${out_dir}/ProcessEvents.bpf.o
        COMMENT "Generating the eBPF process program's skeleton"
        VERBATIM)
    add_custom_target(${target}_bpf_skeleton DEPENDS ${out_dir}/ProcessEvents.skel.h)
    add_dependencies(${target} ${target}_bpf_skeleton)
    # A system folder: the generated code is not held to the project's
    # warnings.
    target_include_directories(${target} SYSTEM PRIVATE ${out_dir})
    target_link_libraries(${target} PUBLIC PkgConfig::LIBBPF)
endfunction()
