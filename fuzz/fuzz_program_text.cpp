// The GPU program text reader on any bytes: the kind comes from the first
// line and the text is read whole, stray bytes included.
#include <string>

#include "FuzzSupport.h"
#include "render/ShaderManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFile file(data, size);
    if (!file.get()) return 0;
    std::string text;
    GLenum target = 0;
    ProgramTextResult result = readProgramText(file.get(), text, target);
    if (result != ProgramTextResult::Ok) return 0;
    fuzz::require(text.size() <= size, "program text comes from the file");
    fuzz::require(target == GL_FRAGMENT_PROGRAM_ARB || target == GL_VERTEX_PROGRAM_ARB, "program kind known");
    fuzz::require(text.compare(0, 5, "!!ARB") == 0, "program text starts with its kind");
    return 0;
}
