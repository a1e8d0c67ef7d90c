/* Linked into every program of the sanitizer build (scripts/sanitize.sh),
 * exported so that the libraries the programs load find these definitions
 * before the system's. Each keeps a leak report of the GL driver matchable
 * by the library entries of tests/lsan.supp.
 *
 * Unwind tables of compiled shaders. Leak reports need the whole allocating
 * stack, so the sanitizer build unwinds every allocation with the unwinder
 * of libgcc. The driver's shader compiler (LLVM's JIT) registers unwind
 * tables for each shader it compiles; GCC 12's libgcc sorts a newly
 * registered table on the next unwind, allocating memory while it holds its
 * table lock, and the sanitizer's allocator unwinds that allocation through
 * the same lock: the first frame drawn after a shader is compiled hangs for
 * good. Here registration does nothing, so compiled shaders have no unwind
 * tables. Nothing unwinds through a shader (it neither throws nor
 * allocates).
 *
 * Unloading. A library closed with dlclose (the GL driver, whenever the
 * last window of a display closes) is gone when the leak check runs at
 * exit, and its frames in every stack name no library any more. Here
 * dlclose does nothing, so every library stays loaded until the process
 * ends. */
#include <dlfcn.h>

void __register_frame(void* table) { (void)table; }
void __deregister_frame(void* table) { (void)table; }

int dlclose(void* handle) {
    (void)handle;
    return 0;
}
