// The textures and programs every map is drawn with are loaded once, by the
// first build, and not by every build after it: counted as the textures and
// programs the driver is really asked to make (this binary defines
// glGenTextures itself, counting and forwarding to libGL, and swaps the
// extension pointer of glGenProgramsARB for a counting one).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/AppState.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"
#include "test_render_fixtures.h"

namespace {

int texturesMade = 0;
int programsMade = 0;
PFNGLGENPROGRAMSARBPROC realGenPrograms;

void GLAPIENTRY countGenPrograms(GLsizei n, GLuint* programs) {
    programsMade += n;
    realGenPrograms(n, programs);
}

}  // namespace

extern "C" void GLAPIENTRY glGenTextures(GLsizei n, GLuint* textures) {
    texturesMade += n;
    static auto real = reinterpret_cast<void(GLAPIENTRY*)(GLsizei, GLuint*)>(dlsym(RTLD_NEXT, "glGenTextures"));
    real(n, textures);
}

namespace {

struct Made {
    int textures, programs;
    bool operator==(const Made&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Made& m) {
    return out << m.textures << " textures, " << m.programs << " programs";
}

// What the driver was asked to make while `line` ran as a script line.
Made madeBy(const std::string& line) {
    const int textures = texturesMade, programs = programsMade;
    test::runLine(line);
    return {texturesMade - textures, programsMade - programs};
}

}  // namespace

// The first map's build loads the six textures, the opaque data mask every
// map without a mask of its own shares, and the water's two programs (the
// ground's two come with the terrain); a second map, from the random
// generator or a file, loads nothing again, and after a base map of the old
// map's own it loads the standard base map only. A map with a data mask
// makes its mask's texture, one a build, and lets go of it with the map.
TEST(ResourceLoads, TexturesAndProgramsAreLoadedOnceNotByEveryBuild) {
    VELN_REQUIRE_GL();
    if (!realGenPrograms) {
        realGenPrograms = __glewGenProgramsARB;
        __glewGenProgramsARB = countGenPrograms;
    }
    using namespace fixture;
    test::ScopedWorkDir dir("veln-resource-loads");
    for (const char* program : {"terrain.vsh", "terrain.psh", "water.vsh", "water.psh"})
        std::filesystem::copy_file(test::sourceDir() / "data" / program, program);
    for (const char* name : {"test.tga", "blend.tga", "detail.tga", "other.tga"})
        test::writeFile(name, tga(2, 2, 24, std::string(12, 'x')));
    test::writeFile("sphere.dds", dds(4, 4, 1, fourCC("DXT1"), 0, 8, dxt1Block(0)));
    test::writeFile("normal.dds", dds(4, 4, 1, fourCC("DXT1"), 0, 8, dxt1Block(0)));
    test::writeFile("sky.dds", dds(4, 4, 1, fourCC("DXT1"), 0xfe00, 8, repeat(dxt1Block(0), 6)));
    std::string raw;
    for (int i = 0; i < 65 * 65; ++i) put16(raw, unsigned(i * 7) & 0x3fff);
    test::writeFile("plain.raw", raw);
    MaterialManager::Init();
    AppState.terrain.reset();

    EXPECT_EQ(madeBy("tercreatemap 64 16"), (Made{7, 4}));
    ASSERT_TRUE(AppState.terrain && AppState.terrain->HasMap());
    const TerrainResources first = AppState.terrain->Resources();
    const GLuint base = AppState.terrain->BaseTexture();
    ASSERT_NE(base, 0u);

    EXPECT_EQ(madeBy("terloadmap plain.raw 64 16"), (Made{0, 0}));
    ASSERT_TRUE(AppState.terrain->HasMap());
    EXPECT_EQ(madeBy("tercreatemap 128 16"), (Made{0, 0}));
    ASSERT_TRUE(AppState.terrain->HasMap());
    EXPECT_EQ(AppState.terrain->BaseTexture(), base);

    // A base map of the map's own goes with it; the next build makes the
    // standard one again, and that one only.
    EXPECT_EQ(madeBy("tersetbasemap other.tga"), (Made{1, 0}));
    EXPECT_EQ(madeBy("terloadmap plain.raw 64 16"), (Made{1, 0}));
    ASSERT_TRUE(AppState.terrain->HasMap());
    EXPECT_EQ(AppState.terrain->BaseTexture(), MaterialManager::textures()["test.tga"]);

    const TerrainResources& now = AppState.terrain->Resources();
    for (auto [was, is] : {std::pair{first.blendTexture, now.blendTexture}, {first.detailTexture, now.detailTexture},
                           {first.sphereTexture, now.sphereTexture}, {first.skyTexture, now.skyTexture},
                           {first.waterNormalTexture, now.waterNormalTexture},
                           {first.waterVertexProgram, now.waterVertexProgram},
                           {first.waterFragmentProgram, now.waterFragmentProgram},
                           {first.terrainVertexProgram, now.terrainVertexProgram}}) {
        EXPECT_NE(was, 0u);
        EXPECT_EQ(is, was);
    }

    const GLuint opaque = AppState.terrain->MaskTexture();
    EXPECT_EQ(opaque, now.opaqueMask);
    EXPECT_TRUE(glIsTexture(opaque));
    test::writeFile("plain.mask", std::string(65 * 65, '\xff'));
    EXPECT_EQ(madeBy("terloadmap plain.raw 64 16"), (Made{1, 0}));
    const GLuint own = AppState.terrain->MaskTexture();
    EXPECT_NE(own, opaque);
    EXPECT_TRUE(glIsTexture(own));
    EXPECT_EQ(madeBy("terloadmap plain.raw 64 16"), (Made{1, 0}));
    EXPECT_FALSE(glIsTexture(own)) << "the first map's mask goes with it";
    std::filesystem::remove("plain.mask");
    const GLuint second = AppState.terrain->MaskTexture();
    EXPECT_EQ(madeBy("terloadmap plain.raw 64 16"), (Made{0, 0}));
    EXPECT_EQ(AppState.terrain->MaskTexture(), opaque);
    EXPECT_FALSE(glIsTexture(second));
    AppState.terrain.reset();
}
