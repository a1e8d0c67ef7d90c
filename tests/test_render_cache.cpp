// The render-state and bind caches, proved by the GL calls that really reach
// the driver: this binary defines the core entry points itself (counting and
// forwarding to libGL) and swaps the extension pointers for counting ones.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/Font.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "render/ShaderManager.h"
#include "support/TestSupport.h"
#include "test_render_fixtures.h"

namespace {

// Checks call filtering by comparing exact sequences of GL calls. Wrapped entry points append a
// Call with their name and arguments to one shared list and then forward to the real function, so
// the driver state stays genuine. The fixture swaps in the counting extension pointers once, and
// before each test it resets the cached render state and empties the list. A test then passes an
// action to during and compares what it returns with the calls expected. Steps inside a test build
// on the state left by the step before, so their order matters.
struct Call {
    std::string name;
    std::vector<double> args;
    bool operator==(const Call&) const = default;
};

// A function-local static is built on first use, so a wrapper may run at any time, even before
// main.
std::vector<Call>& calls() {
    static std::vector<Call> c;
    return c;
}

// Doubles hold every 32-bit enum, name and float exactly, so one argument type serves all the
// wrappers and == on Call needs no tolerance.
void record(const char* name, std::vector<double> args) { calls().push_back({name, std::move(args)}); }

template <typename Fn>
Fn next(const char* name) {
    static_assert(sizeof(Fn) == sizeof(void*));
    // RTLD_NEXT starts the search after this binary. A plain lookup would find the wrapper defined
    // here, and it would call itself without end.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// gtest prints a mismatch through this; a blend call shows as glBlendFunc(770 771 ).
std::ostream& operator<<(std::ostream& out, const Call& c) {
    out << c.name << "(";
    for (double a : c.args) out << a << " ";
    return out << ")";
}

}  // namespace

extern "C" {

void GLAPIENTRY glEnable(GLenum cap) {
    record("glEnable", {double(cap)});
    // Looked up on the first call and kept; the other wrappers do the same.
    static auto real = next<void(GLAPIENTRY*)(GLenum)>("glEnable");
    real(cap);
}

void GLAPIENTRY glDisable(GLenum cap) {
    record("glDisable", {double(cap)});
    static auto real = next<void(GLAPIENTRY*)(GLenum)>("glDisable");
    real(cap);
}

void GLAPIENTRY glBlendFunc(GLenum src, GLenum dst) {
    record("glBlendFunc", {double(src), double(dst)});
    static auto real = next<void(GLAPIENTRY*)(GLenum, GLenum)>("glBlendFunc");
    real(src, dst);
}

void GLAPIENTRY glColor4fv(const GLfloat* v) {
    // The four floats are copied out at once, since the caller's array need not outlive the call.
    record("glColor4fv", {v[0], v[1], v[2], v[3]});
    static auto real = next<void(GLAPIENTRY*)(const GLfloat*)>("glColor4fv");
    real(v);
}

void GLAPIENTRY glBindTexture(GLenum target, GLuint texture) {
    record("glBindTexture", {double(target), double(texture)});
    static auto real = next<void(GLAPIENTRY*)(GLenum, GLuint)>("glBindTexture");
    real(target, texture);
}

void GLAPIENTRY glTexParameteri(GLenum target, GLenum name, GLint value) {
    record("glTexParameteri", {double(target), double(name), double(value)});
    static auto real = next<void(GLAPIENTRY*)(GLenum, GLenum, GLint)>("glTexParameteri");
    real(target, name, value);
}

void GLAPIENTRY glDeleteTextures(GLsizei n, const GLuint* textures) {
    // Only the count and the first name are kept, so n must be at least 1 here.
    record("glDeleteTextures", {double(n), double(textures[0])});
    static auto real = next<void(GLAPIENTRY*)(GLsizei, const GLuint*)>("glDeleteTextures");
    real(n, textures);
}

// Stands for immediate-mode drawing as a whole: text that is really drawn this way shows up in the
// list.
void GLAPIENTRY glBegin(GLenum mode) {
    record("glBegin", {double(mode)});
    static auto real = next<void(GLAPIENTRY*)(GLenum)>("glBegin");
    real(mode);
}

}  // extern "C"

namespace {

// The driver's own functions as GLEW loaded them; null until the first SetUp, which uses that as
// its "not yet swapped" mark.
PFNGLACTIVETEXTUREPROC realActiveTexture;
PFNGLBINDPROGRAMARBPROC realBindProgram;
PFNGLDELETEPROGRAMSARBPROC realDeletePrograms;

// GLEW turns glActiveTexture into a call through a pointer, so defining the symbol as above would
// not catch it; the pointer itself is replaced.
void GLAPIENTRY countActiveTexture(GLenum unit) {
    record("glActiveTexture", {double(unit)});
    realActiveTexture(unit);
}

void GLAPIENTRY countBindProgram(GLenum target, GLuint program) {
    record("glBindProgramARB", {double(target), double(program)});
    realBindProgram(target, program);
}

void GLAPIENTRY countDeletePrograms(GLsizei n, const GLuint* programs) {
    record("glDeleteProgramsARB", {double(n), double(programs[0])});
    realDeletePrograms(n, programs);
}

class GLCalls : public ::testing::Test {
protected:
    void SetUp() override {
        VELN_REQUIRE_GL();
        // The swap must happen once per process. A second pass would save the counting functions
        // as the real ones, and each would then call itself forever.
        if (!realActiveTexture) {
            realActiveTexture = __glewActiveTexture;
            realBindProgram = __glewBindProgramARB;
            realDeletePrograms = __glewDeleteProgramsARB;
            __glewActiveTexture = countActiveTexture;
            __glewBindProgramARB = countBindProgram;
            __glewDeleteProgramsARB = countDeletePrograms;
        }
        // Only the record goes back to its defaults, not the driver. Tests thus start from what
        // the record assumes: texturing on, blending off, fragment programs off with program 0,
        // colour (1, 0, 0, 0).
        RenderState::record() = RenderState::Record{};
        calls().clear();
    }
    // The calls made by `action`, in order.
    template <typename F>
    std::vector<Call> during(F action) {
        // Drops calls made by set-up code or earlier steps, so the result holds the action's own
        // calls.
        calls().clear();
        action();
        return calls();
    }
};

// Kept as doubles to match Call::args. Names known only at run time need an explicit double(),
// because braces reject a narrowing conversion.
const double blend = GL_BLEND, tex2D = GL_TEXTURE_2D, fragment = GL_FRAGMENT_PROGRAM_ARB;
const double srcAlpha = GL_SRC_ALPHA, oneMinus = GL_ONE_MINUS_SRC_ALPHA;

}  // namespace

TEST_F(GLCalls, BlendFunction) {
    using RenderState::SetBlendFunc;
    EXPECT_EQ(during([] {
                  SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                  SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
              }),
              (std::vector<Call>{{"glEnable", {blend}}, {"glBlendFunc", {srcAlpha, oneMinus}}}));
    // Disabling keeps the cached factors, so setting the same pair again needs glEnable but no
    // second glBlendFunc.
    EXPECT_EQ(during([] {
                  RenderState::DisableBlend();
                  RenderState::DisableBlend();
                  SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
              }),
              (std::vector<Call>{{"glDisable", {blend}}, {"glEnable", {blend}}}));
    // Blending is still on from the step before, so only the factors change; GL_ONE is 1.
    EXPECT_EQ(during([] { SetBlendFunc(GL_ONE, GL_ONE); }), (std::vector<Call>{{"glBlendFunc", {1, 1}}}));
}

TEST_F(GLCalls, Colour) {
    using RenderState::SetAlpha;
    using RenderState::SetColor;
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*action)();
        std::vector<Call> expected;
    } cases[] = {
        {"keeps alpha in one call",
         [] {
             SetColor(1, 1, 1, 0.75f);
             calls().clear();
             // A negative alpha means "keep the current one": 0.75 from the call before goes out
             // together with the new colour.
             SetColor(0.5f, 0.5f, 0.5f, -1);
         },
         {{"glColor4fv", {0.5, 0.5, 0.5, 0.75}}}},
        {"cached colour and alpha",
         [] {
             SetColor(0.25f, 0.5f, 1, 0.5f);
             calls().clear();
             SetColor(0.25f, 0.5f, 1, 0.5f);
             SetColor(0.25f, 0.5f, 1, -3);
             SetAlpha(0.5f);
         },
         {}},
        {"alpha alone", [] { SetAlpha(0.25f); }, {{"glColor4fv", {1, 0, 0, 0.25}}}},
        {"first colour of the run", [] { SetColor(1, 0, 0, 0); }, {}},
    };
    for (const Case& c : cases) {
        // Each case needs the default colour again: the last two expect (1, 0, 0, 0) as their
        // starting point.
        RenderState::record() = RenderState::Record{};
        EXPECT_EQ(during(c.action), c.expected) << c.what;
    }
    // A NaN never equals the cache, so it always reaches GL.
    float nan = std::numeric_limits<float>::quiet_NaN();
    SetColor(nan, 0, 0, 0);
    // Counts the calls instead of comparing them, since a recorded NaN would not equal an expected
    // one either.
    EXPECT_EQ(during([&] { SetColor(nan, 0, 0, 0); }).size(), 1u);
}

TEST_F(GLCalls, TexturingAndFragmentPrograms) {
    EXPECT_EQ(during([] {
                  RenderState::DisableTexture2D();
                  RenderState::DisableTexture2D();
              }),
              (std::vector<Call>{{"glDisable", {tex2D}}}));
    // Program 0 is already the cached binding, so only the enable reaches GL.
    EXPECT_EQ(during([] { RenderState::BindFragmentProgram(0); }), (std::vector<Call>{{"glEnable", {fragment}}}));
    GLuint program = 0;
    glGenProgramsARB(1, &program);
    // Fragment programs are still on here, so the first bind needs no enable, and each repeated
    // call is filtered out.
    EXPECT_EQ(during([&] {
                  RenderState::BindFragmentProgram(program);
                  RenderState::BindFragmentProgram(program);
                  RenderState::DisableFragmentProgram();
                  RenderState::DisableFragmentProgram();
              }),
              (std::vector<Call>{{"glBindProgramARB", {fragment, double(program)}}, {"glDisable", {fragment}}}));
    // Disabling left the program bound in the cache, so binding it again only switches the target
    // back on.
    EXPECT_EQ(during([&] { RenderState::BindFragmentProgram(program); }),
              (std::vector<Call>{{"glEnable", {fragment}}}));
    RenderState::DisableFragmentProgram();
    glDeleteProgramsARB(1, &program);
}

TEST_F(GLCalls, InitResetsUnitsThenTheCache) {
    std::vector<Call> got = during(MaterialManager::Init);
    unsigned units = MaterialManager::maxTextureUnits();
    ASSERT_GT(units, 3u);
    std::vector<Call> expected;
    // Counts down to 0 without wrapping the unsigned index: 4 units give 3, 2, 1, 0. Unit 0 comes
    // last and so stays active, which later binds rely on.
    for (unsigned unit = units; unit-- > 0;) {
        expected.push_back({"glActiveTexture", {double(GL_TEXTURE0 + unit)}});
        expected.push_back({"glBindTexture", {tex2D, 0}});
    }
    // Fragment programs and blending are switched on before being switched off: the record already
    // says "off", so a lone disable would be filtered and never reach the driver.
    std::vector<Call> reset = {{"glDisable", {tex2D}},   {"glEnable", {fragment}},
                               {"glDisable", {fragment}}, {"glColor4fv", {1, 1, 1, 1}},
                               {"glEnable", {blend}},     {"glBlendFunc", {srcAlpha, oneMinus}},
                               {"glDisable", {blend}}};
    expected.insert(expected.end(), reset.begin(), reset.end());
    EXPECT_EQ(got, expected);
}

TEST_F(GLCalls, BindFilterPerUnit) {
    MaterialManager::Init();
    GLuint textures[2];
    glGenTextures(2, textures);
    GLuint t = textures[0];
    // Init left texturing off, hence the enable. A bind on another unit selects that unit and then
    // returns to unit 0.
    EXPECT_EQ(during([&] {
                  MaterialManager::BindTexture(3, t);
                  MaterialManager::BindTexture(3, t);
              }),
              (std::vector<Call>{{"glEnable", {tex2D}},
                                 {"glActiveTexture", {double(GL_TEXTURE3)}},
                                 {"glBindTexture", {tex2D, double(t)}},
                                 {"glActiveTexture", {double(GL_TEXTURE0)}}}));
    // Bindings are cached per unit: t on unit 3 does not hide its first bind on unit 0. Unit 0 is
    // already active, so no unit switch appears.
    EXPECT_EQ(during([&] {
                  MaterialManager::BindTexture(0, t);
                  MaterialManager::BindTexture(0, t);
                  MaterialManager::BindTexture(0, textures[1]);
              }),
              (std::vector<Call>{{"glBindTexture", {tex2D, double(t)}}, {"glBindTexture", {tex2D, double(textures[1])}}}));
    // The unit count is the first index out of range; such a bind is ignored.
    EXPECT_TRUE(during([&] { MaterialManager::BindTexture(MaterialManager::maxTextureUnits(), t); }).empty());
    glDeleteTextures(2, textures);
    // The textures were deleted directly through GL, so the manager must be told; otherwise a new
    // texture given the same name would count as already bound.
    MaterialManager::ForgetBinding(textures[0]);
    MaterialManager::ForgetBinding(textures[1]);
}

TEST_F(GLCalls, RegistryHitAndUnload) {
    MaterialManager::Init();
    test::ScopedWorkDir dir("cache");
    // A 4 x 4 image with one level; its 64 payload bytes make 4 per texel.
    test::writeFile("console.dds", fixture::dds(4, 4, 1, 0, 0, 16, std::string(64, 'x')));
    GLuint texture = 0;
    std::vector<Call> first = during([&] { texture = MaterialManager::LoadTexture("console.dds", false, GL_CLAMP_TO_EDGE); });
    EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const Call& c) { return c.name == "glTexParameteri"; }), 4);
    // The same name and settings give back the registered texture without any recorded call.
    EXPECT_TRUE(during([&] { EXPECT_EQ(MaterialManager::LoadTexture("console.dds", false, GL_CLAMP_TO_EDGE), texture); })
                    .empty());
    // Neither 0 nor a name that was not loaded may lead to a delete.
    EXPECT_TRUE(during([&] {
                    MaterialManager::UnloadTexture(0);
                    MaterialManager::UnloadTexture(texture + 100);
                }).empty());
    // After unloading, the name is no longer taken as bound: binding it (or a
    // new texture that reuses it) reaches GL again.
    EXPECT_EQ(during([&] { MaterialManager::UnloadTexture(texture); }),
              (std::vector<Call>{{"glDeleteTextures", {1, double(texture)}}}));
    EXPECT_EQ(during([&] { MaterialManager::BindTexture(0, texture); }),
              (std::vector<Call>{{"glBindTexture", {tex2D, double(texture)}}}));
}

TEST_F(GLCalls, QuietWithoutFontOrPrograms) {
    // A loaded font would make the two draw calls produce output, so the test stops here if one is
    // left over.
    ASSERT_FALSE(Font::IsLoaded());
    EXPECT_TRUE(during([] {
                    Font::DrawText("nothing to see", 1, 1, 2, false);
                    Font::DrawTextBox("nothing to see", 1, 1, 10, 10, 2);
                    Font::Release();
                    ShaderManager::Shutdown();
                }).empty());
}

TEST_F(GLCalls, ShutdownDeletesEachArbProgram) {
    test::ScopedWorkDir dir("cache");
    test::writeFile("a.vsh", "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n");
    GLuint program = ShaderManager::LoadProgram("a.vsh");
    ASSERT_NE(program, 0u);
    // A made-up entry whose second field is 1, with an id that was not generated; Shutdown must
    // not pass it to glDeleteProgramsARB.
    ShaderManager::registry()["other"] = RessourceObject{program + 1000, 1};
    EXPECT_EQ(during(ShaderManager::Shutdown), (std::vector<Call>{{"glDeleteProgramsARB", {1, double(program)}}}));
    // Keeps the made-up entry from reaching later tests, whatever Shutdown leaves in the registry.
    ShaderManager::registry().clear();
}
