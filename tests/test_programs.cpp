// GPU program files through both registries, and the GLSL helpers, in a real
// context; the file reading and log breaking without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "console/Console.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "render/ShaderManager.h"
#include "support/TestSupport.h"
#include "terrain/ProgramSlots.h"

namespace {

// Smallest programs of each kind that still set an output. The kind is carried by the first line
// alone, so the tests below can store either text under any file name or extension.
const std::string vertexProgram = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n";
const std::string fragmentProgram = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";

// A valid vertex program padded with comment lines to exactly `length`
// characters.
std::string paddedProgram(size_t length) {
    // Head and tail together are 53 characters, so a length below that gives the bare 53-character
    // program. All padding goes between them, because the kind must stand on the first line and
    // END must close the text.
    std::string head = "!!ARBvp1.0\n", tail = "MOV result.position, vertex.position;\nEND\n";
    std::string body;
    while (head.size() + body.size() + tail.size() < length) {
        // Each pass fills at most 200 characters, newline included. For 5375 there are 5322 to
        // fill: 26 comment lines of 200 and a last one of 122.
        size_t room = length - head.size() - body.size() - tail.size();
        size_t line = std::min<size_t>(room, 200);
        // A comment line needs two characters, the # and the newline. With one character left,
        // line - 2 would wrap round to a huge size_t, so a bare newline fills it.
        body += line == 1 ? "\n" : "#" + std::string(line - 2, 'x') + "\n";
    }
    return head + body + tail;
}

}  // namespace

// Writes each text to the same file and reads it back through readProgramText, which needs no GL
// context. The padded sizes bracket MaxProgramBytes: exactly that many bytes must still be read
// whole, and one more is refused as too large rather than cut.
TEST(ProgramText, KindFromTheFirstLineAndAnyLength) {
    test::ScopedWorkDir dir("prog");
    struct Case {
        const char* what;
        std::string contents;
        ProgramTextResult result;
        // Compared only where the result is Ok; the 0 in the other rows is a filler.
        GLenum target;
    } cases[] = {
        {"vertex", vertexProgram, ProgramTextResult::Ok, GL_VERTEX_PROGRAM_ARB},
        {"fragment", fragmentProgram, ProgramTextResult::Ok, GL_FRAGMENT_PROGRAM_ARB},
        {"lower case", "!!arbvp1.0\nEND\n", ProgramTextResult::UnknownKind, 0},
        {"empty", "", ProgramTextResult::UnknownKind, 0},
        {"too short", "!!ARB\n", ProgramTextResult::UnknownKind, 0},
        {"at the limit", paddedProgram(5375), ProgramTextResult::Ok, GL_VERTEX_PROGRAM_ARB},
        {"past the limit", paddedProgram(20000), ProgramTextResult::Ok, GL_VERTEX_PROGRAM_ARB},
        {"largest read", paddedProgram(MaxProgramBytes), ProgramTextResult::Ok, GL_VERTEX_PROGRAM_ARB},
        {"too large", paddedProgram(MaxProgramBytes + 1), ProgramTextResult::TooLarge, 0},
        {"long first line", "!!ARBfp1.0 " + std::string(300, ' ') + "\nEND\n", ProgramTextResult::Ok,
         GL_FRAGMENT_PROGRAM_ARB},
    };
    for (const Case& c : cases) {
        test::writeFile("p.txt", c.contents);
        std::string text;
        GLenum target = 0;
        EXPECT_EQ(readProgramText("p.txt", text, target), c.result) << c.what;
        // After a refusal nothing is expected of text and target, so the contents are compared for
        // accepted files only.
        if (c.result != ProgramTextResult::Ok) continue;
        EXPECT_EQ(target, c.target) << c.what;
        // The text must come back byte for byte, first line and padding included; a reader that
        // stopped at a fixed buffer size would fail on the padded rows.
        EXPECT_EQ(text, c.contents) << c.what;
    }
    std::string text;
    GLenum target = 0;
    // A missing file has its own result, distinct from the UnknownKind that an empty file gives.
    EXPECT_EQ(readProgramText("missing.vsh", text, target), ProgramTextResult::OpenFailed);
}

// Pins down where the line breaks go: they are inserted and no character of the log is dropped.
TEST(GlslLogs, BrokenForTheConsole) {
    std::string compiled = breakCompileLog(std::string(200, 'e'));
    std::vector<size_t> lengths;
    size_t start = 0;
    // Collects the length of each piece that ends in a newline. The last piece has none, so it is
    // added after the loop.
    for (size_t end; (end = compiled.find('\n', start)) != std::string::npos; start = end + 1)
        lengths.push_back(end - start);
    lengths.push_back(compiled.size() - start);
    // The pieces add up to the 200 characters put in. The second is one shorter because the break
    // before it counts towards the next 90: newlines sit at positions 90 and 180 of the result,
    // and 90 + 1 + 89 is 180.
    EXPECT_EQ(lengths, (std::vector<size_t>{90, 89, 21}));
    // A log of exactly 90 characters fits on one line and gets no trailing newline.
    EXPECT_EQ(breakCompileLog(std::string(90, 'e')), std::string(90, 'e'));
    // Link logs are broken after each full stop, whether a space follows or not, and that space
    // stays at the start of the next line.
    EXPECT_EQ(breakLinkLog("error: a. b.c"), "error: a.\n b.\nc");
}

class Programs : public ::testing::Test {
protected:
    // The context check belongs in SetUp because gtest does not run a test's body after a skip or
    // a fatal failure here.
    void SetUp() override { VELN_REQUIRE_GL(); }
};

TEST_F(Programs, BothRegistriesAndTheirMessages) {
    test::ScopedWorkDir dir("prog");
    test::writeFile("terrain.vsh", vertexProgram);
    test::writeFile("terrain.psh", fragmentProgram);
    test::writeFile("lower.vsh", "!!arbvp1.0\nEND\n");
    test::writeFile("long.vsh", paddedProgram(12000));

    // The mark is set before the loads, so the check below proves that three good loads log
    // nothing.
    test::markLog();
    GLuint vs = ShaderManager::LoadProgram("terrain.vsh");
    GLuint fs = MaterialManager::LoadProgram("terrain.psh");
    GLuint longProgram = ShaderManager::LoadProgram("long.vsh");
    EXPECT_TRUE(test::linesSinceMark().empty());
    ASSERT_NE(vs, 0u);
    ASSERT_NE(fs, 0u);
    ASSERT_NE(longProgram, 0u);
    GLint length = 0;
    // glGetProgramivARB answers for the program bound to the target, so the long one has to be
    // bound before its length is asked for. A length of 12000 shows that GL was given the whole
    // file, not a cut one.
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, longProgram);
    glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, &length);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
    EXPECT_EQ(length, 12000);
    // A second request for a registered name returns the same handle instead of making another
    // program.
    EXPECT_EQ(ShaderManager::LoadProgram("terrain.vsh"), vs);
    EXPECT_EQ(MaterialManager::LoadProgram("terrain.psh"), fs);
    // The same file through the other registry is a second program.
    GLuint again = MaterialManager::LoadProgram("terrain.vsh");
    // Checked apart from the comparison with vs, since a failed load's 0 would also differ from
    // vs.
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, vs);
    EXPECT_EQ(ShaderManager::registry().at("terrain.vsh").handle, vs);
    EXPECT_EQ(ShaderManager::registry().at("terrain.vsh").kind, 0);
    EXPECT_EQ(MaterialManager::programs().at("terrain.vsh"), again);

    test::markLog();
    EXPECT_EQ(ShaderManager::LoadProgram("missing.vsh"), 0u);
    EXPECT_EQ(MaterialManager::LoadProgram("lower.vsh"), 0u);
    // The whole list is compared, so each failed load must log exactly one line, in the order of
    // the calls.
    EXPECT_EQ(test::linesSinceMark(),
              (std::vector<std::string>{
                  "ERROR: Opening file missing.vsh failed",
                  "ERROR: Could not determine type of shader! First line has to start with !!ARB[v|f]p"}));
    // Looked up with count, which adds nothing to the map. A failed name left in either registry
    // would be handed out again as a loaded program.
    EXPECT_EQ(ShaderManager::registry().count("missing.vsh"), 0u);
    EXPECT_EQ(MaterialManager::programs().count("lower.vsh"), 0u);
}

// A program that does not compile would fail every draw it is bound for:
// it is reported, deleted and not registered, so its part of the frame is
// left out and the next request tries the file again.
TEST_F(Programs, ProgramsThatDoNotCompileAreReportedAndNotKept) {
    test::ScopedWorkDir dir("prog");
    // The first file names an operand that does not exist. The second uses TEX, which ARBvp1.0
    // vertex programs do not have. Both have a valid first line, so they get past the kind check
    // and fail only when GL compiles them.
    test::writeFile("bad.psh", "!!ARBfp1.0\nMOV result.color, nonsense;\nEND\n");
    test::writeFile("unsupported.vsh", "!!ARBvp1.0\nTEX result.position, vertex.position, texture[0], 2D;\nEND\n");
    for (const char* file : {"bad.psh", "unsupported.vsh"}) {
        // The second attempt must log the errors again, which it would not do if the first had
        // left an entry behind.
        for (int attempt = 0; attempt < 2; ++attempt) {
            test::markLog();
            EXPECT_EQ(MaterialManager::LoadProgram(file), 0u) << file;
            EXPECT_EQ(ShaderManager::LoadProgram(file), 0u) << file;
            std::vector<std::string> lines = test::linesSinceMark();
            // Each attempt loads through both registries, and each load logs a heading and at
            // least one line of detail, hence four. It is an ASSERT because the lines are indexed
            // next.
            ASSERT_GE(lines.size(), 4u) << file;
            EXPECT_EQ(lines[0], "ERROR: Loading Shader:") << file;
            EXPECT_FALSE(lines[1].empty()) << file;
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR: Loading Shader:"), 2) << file;
            EXPECT_EQ(MaterialManager::programs().count(file), 0u);
            EXPECT_EQ(ShaderManager::registry().count(file), 0u);
            // A rejected program string raises GL_INVALID_OPERATION. The load has to take that
            // error off itself, or a later, unrelated glGetError would report it.
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << file;
        }
    }
}

// The terrain's loads say which kind they need: a file of the other kind,
// or a registered program of the other kind, is refused.
TEST_F(Programs, AProgramOfTheOtherKindIsRefusedWhereAKindIsNeeded) {
    test::ScopedWorkDir dir("prog");
    // The extensions contradict the contents on purpose: the kind comes from the first line of the
    // file, not from its name.
    test::writeFile("fragment.vsh", fragmentProgram);
    test::writeFile("vertex.psh", vertexProgram);
    test::markLog();
    EXPECT_EQ(ShaderManager::LoadProgram("fragment.vsh", GL_VERTEX_PROGRAM_ARB), 0u);
    EXPECT_EQ(MaterialManager::LoadProgram("vertex.psh", GL_FRAGMENT_PROGRAM_ARB), 0u);
    EXPECT_EQ(test::linesSinceMark(),
              (std::vector<std::string>{"ERROR: fragment.vsh holds a fragment program, a vertex program is needed",
                                        "ERROR: vertex.psh holds a vertex program, a fragment program is needed"}));
    EXPECT_EQ(ShaderManager::registry().count("fragment.vsh"), 0u);
    // Taken without a kind, then asked for with the wrong one.
    GLuint any = ShaderManager::LoadProgram("fragment.vsh");
    ASSERT_NE(any, 0u);
    test::markLog();
    // The same request as before, but now the name is registered: a hit in the registry must pass
    // the kind check too.
    EXPECT_EQ(ShaderManager::LoadProgram("fragment.vsh", GL_VERTEX_PROGRAM_ARB), 0u);
    EXPECT_EQ(test::linesSinceMark(),
              std::vector<std::string>{"ERROR: fragment.vsh holds a fragment program, a vertex program is needed"});
    // The refusal leaves the registered program in place, and the right kind still gets the same
    // handle.
    EXPECT_EQ(ShaderManager::LoadProgram("fragment.vsh", GL_FRAGMENT_PROGRAM_ARB), any);
}

// The fragment program the render-state cache believes bound must still be
// bound after a load, or the next frame draws with the program just loaded.
TEST_F(Programs, LoadingLeavesTheBoundProgramsAsTheyWere) {
    test::ScopedWorkDir dir("prog");
    test::writeFile("first.psh", fragmentProgram);
    test::writeFile("second.psh", fragmentProgram);
    test::writeFile("first.vsh", vertexProgram);
    test::writeFile("second.vsh", vertexProgram);
    GLuint fragment = MaterialManager::LoadProgram("first.psh");
    GLuint vertex = ShaderManager::LoadProgram("first.vsh");
    ASSERT_NE(fragment, 0u);
    ASSERT_NE(vertex, 0u);
    // Bound through RenderState so that its record and GL agree at the start. The vertex program
    // is bound directly.
    RenderState::BindFragmentProgram(fragment);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, vertex);
    // Names not loaded before, so that these calls really create programs instead of answering
    // from the registry.
    EXPECT_NE(MaterialManager::LoadProgram("second.psh"), 0u);
    EXPECT_NE(ShaderManager::LoadProgram("second.vsh"), 0u);
    GLint bound = 0;
    // Asks GL itself what is bound. Together with the record checked below, this shows that cache
    // and context still agree after the load.
    glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &bound);
    EXPECT_EQ(GLuint(bound), fragment);
    EXPECT_EQ(RenderState::record().boundFragmentProgram, fragment);
    glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &bound);
    EXPECT_EQ(GLuint(bound), vertex);
    // Unbinds both targets, so that no program from this test stays active in the context.
    RenderState::DisableFragmentProgram();
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
}

TEST_F(Programs, GlslCompileAndLink) {
    const char* vertex = "void main() { gl_Position = gl_Vertex; }";
    const char* fragment = "void main() { gl_FragColor = vec4(1.0); }";
    GLhandleARB vs = ShaderManager::CompileShader(GL_VERTEX_SHADER_ARB, vertex);
    GLhandleARB fs = ShaderManager::CompileShader(GL_FRAGMENT_SHADER_ARB, fragment);
    ASSERT_NE(vs, 0u);
    ASSERT_NE(fs, 0u);
    GLhandleARB program = ShaderManager::LinkProgram(vs, fs);
    EXPECT_NE(program, 0u);
    glDeleteObjectARB(program);

    test::markLog();
    // Deliberately invalid source: the compile must return 0 and leave its log on the console,
    // broken into lines of at most 90 characters.
    EXPECT_EQ(ShaderManager::CompileShader(GL_FRAGMENT_SHADER_ARB, "void main() { this is not glsl }"), 0u);
    std::vector<std::string> log = test::linesSinceMark();
    ASSERT_FALSE(log.empty());
    for (const std::string& line : log) EXPECT_LE(line.size(), 90u) << line;

    // A shader without main still compiles, because only the link needs the entry point. That
    // makes it a way to reach the link failure and its log.
    GLhandleARB noMain = ShaderManager::CompileShader(GL_VERTEX_SHADER_ARB, "void helper() {}");
    ASSERT_NE(noMain, 0u);
    // The failing link gets a fragment shader of its own, not the one already given to the first
    // program.
    fs = ShaderManager::CompileShader(GL_FRAGMENT_SHADER_ARB, fragment);
    test::markLog();
    EXPECT_EQ(ShaderManager::LinkProgram(noMain, fs), 0u);
    EXPECT_FALSE(test::linesSinceMark().empty());
}

// The slots the terrain sets are the ones the program files read under the
// same names: every "PARAM name = program.local[N]" and "ATTRIB name =
// vertex.attrib[N]" of the shipped files is in this table with the C++ name
// of its slot, and nothing in the table is missing from the files.
TEST(ProgramSlots, NamesAgreeWithTheProgramFiles) {
    struct Slot {
        const char* file;
        const char* kind;  // "program.local" or "vertex.attrib"
        const char* name;
        GLuint slot;
    };
    // No row names water.psh, so that file passes only if it declares no such parameters or
    // attributes at all.
    const Slot slots[] = {
        {"terrain.vsh", "program.local", "corner", TerrainVertex::Corner},
        {"terrain.vsh", "program.local", "scales", TerrainVertex::Scales},
        {"terrain.vsh", "program.local", "mapping", TerrainVertex::Mapping},
        {"terrain.vsh", "program.local", "morphInside", TerrainVertex::MorphInside},
        {"terrain.vsh", "program.local", "sideWeights", TerrainVertex::SideWeights},
        {"terrain.vsh", "program.local", "sideScales", TerrainVertex::SideScales},
        {"terrain.vsh", "vertex.attrib", "grid", TerrainVertex::Grid},
        {"terrain.vsh", "vertex.attrib", "height", TerrainVertex::Height},
        {"terrain.vsh", "vertex.attrib", "twiceTarget", TerrainVertex::TwiceTarget},
        {"terrain.psh", "program.local", "detailScale", TerrainFragment::DetailScale},
        {"terrain.psh", "program.local", "maskMapping", TerrainFragment::MaskMapping},
        {"terrain.psh", "program.local", "maskSelect", TerrainFragment::MaskSelect},
        {"water.vsh", "program.local", "eye", WaterVertex::Eye},
        {"water.vsh", "program.local", "waterLevel", WaterVertex::WaterLevel},
    };
    // Group 2 is the name, 3 the kind and 4 the slot number. A line "PARAM eye =
    // program.local[3];" would become "program.local[3] eye", the same form the table rows are
    // turned into below.
    const std::regex declaration(R"((PARAM|ATTRIB)\s+(\w+)\s*=\s*(program\.local|vertex\.attrib)\[(\d+)\])");
    for (const char* file : {"terrain.vsh", "terrain.psh", "water.vsh", "water.psh"}) {
        // Read from the source tree's data directory, so the test checks the shipped files and not
        // copies.
        const std::string text = test::readFile(test::sourceDir() / "data" / file);
        std::vector<std::string> found, named;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it)
            found.push_back((*it)[3].str() + "[" + (*it)[4].str() + "] " + (*it)[2].str());
        for (const Slot& s : slots)
            if (std::string(s.file) == file)
                named.push_back(std::string(s.kind) + "[" + std::to_string(s.slot) + "] " + s.name);
        // The order of declarations in a file need not match the table. Sorted vectors are
        // compared rather than sets, so a declaration that appears twice also shows up as a
        // difference.
        std::sort(found.begin(), found.end());
        std::sort(named.begin(), named.end());
        EXPECT_EQ(found, named) << file;
    }

    // The ground's textures: what each TEX of terrain.psh samples, by the
    // name it reads into, is on the unit the terrain binds it to.
    const std::map<std::string, GLuint> units = {{"base", TerrainFragment::BaseUnit},
                                                 {"weights", TerrainFragment::BlendUnit},
                                                 {"detail", TerrainFragment::DetailUnit},
                                                 {"mask", TerrainFragment::MaskUnit}};
    // Group 1 is the register the sample is read into and group 2 the texture unit; the coordinate
    // between them is skipped. "TEX base, fragment.texcoord[0], texture[2], 2D;" would give base
    // on unit 2.
    const std::regex sample(R"(TEX\s+(\w+)\s*,[^,]+,\s*texture\[(\d+)\])");
    const std::string text = test::readFile(test::sourceDir() / "data" / "terrain.psh");
    std::map<std::string, GLuint> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), sample); it != std::sregex_iterator(); ++it)
        found[(*it)[1].str()] = GLuint(std::stoul((*it)[2].str()));
    // Equality works both ways: a sample into a name not listed above fails, and so does a listed
    // name that is not sampled.
    EXPECT_EQ(found, units);
}
