/* Preloaded into the viewer by scripts/memcheck.sh: counts the frames it
 * presents (calls of glfwSwapBuffers) and writes the count to the file named
 * by VELN_FRAME_COUNT after every frame, so the script can wait
 * for frames instead of guessing times under valgrind's slowdown. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static unsigned long frames;

static void writeCount(void) {
    const char* path = getenv("VELN_FRAME_COUNT");
    if (!path) return;
    char temp[4096];
    snprintf(temp, sizeof temp, "%s.tmp", path);
    FILE* file = fopen(temp, "w");
    if (!file) return;
    fprintf(file, "%lu\n", frames);
    fclose(file);
    rename(temp, path);
}

void glfwSwapBuffers(void* window) {
    static void (*real)(void*) = NULL;
    if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "glfwSwapBuffers");
    real(window);
    ++frames;
    writeCount();
}
