// Buffer chunks in a real GL context: both storages, the bind cache and the
// fallback, with the GL binds counted through the GLEW entry point.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/AppState.h"
#include "support/TestSupport.h"
#include "terrain/BufferChunk.h"

namespace {

// The genuine entry points, saved in SetUp before the hooks go in; the hooks forward to them, so
// they must be set before a hook runs.
PFNGLBINDBUFFERARBPROC realBind = nullptr;
PFNGLBUFFERDATAARBPROC realBufferData = nullptr;
int bindCalls = 0;

// GLEW's glBindBufferARB is a macro for the pointer __glewBindBufferARB, so replacing that pointer
// routes the calls of all code using the macro through here. GLAPIENTRY must match the calling
// convention GL expects.
void GLAPIENTRY countingBind(GLenum target, GLuint buffer) {
    ++bindCalls;
    realBind(target, buffer);
}

// Hands the driver a size it must refuse, as an exhausted driver would.
void GLAPIENTRY refusingBufferData(GLenum target, GLsizeiptrARB, const void* data, GLenum usage) {
    // A negative size makes GL raise GL_INVALID_VALUE and allocate nothing, so the code under test
    // meets a real GL error.
    realBufferData(target, -1, data, usage);
}

class BufferChunkTest : public ::testing::Test {
protected:
    void SetUp() override {
        VELN_REQUIRE_GL();
        // Saving has to precede the swap: if countingBind were saved as realBind, it would call
        // itself without end. For the same reason TearDown must restore the pointer before the
        // next test's SetUp.
        realBind = __glewBindBufferARB;
        realBufferData = __glewBufferDataARB;
        __glewBindBufferARB = countingBind;
        // Starts with no chunk on record as bound. The counter is zeroed afterwards because the
        // unbinding goes through countingBind as well.
        BufferChunk::UnbindAll();
        bindCalls = 0;
    }
    void TearDown() override {
        if (realBind) __glewBindBufferARB = realBind;
        if (realBufferData) __glewBufferDataARB = realBufferData;
    }

    // Kind 0 is the vertex target and kind 1 the index target. The vbo flag is a request that may
    // end in system memory, hence the isVBO assertions in the tests. The global setting keeps the
    // value of the last call.
    static std::unique_ptr<BufferChunk> make(int kind, size_t size, bool vbo) {
        AppState.terrainSettings.useBufferObjects = vbo ? 1 : 0;
        return std::make_unique<BufferChunk>(kind, size, AppState.terrainSettings.useBufferObjects);
    }
    // Writes first, first + 1 and so on, wrapping past 255. The ASSERT leaves just this helper
    // when Map gives null; the calling test goes on.
    static void fill(BufferChunk& chunk, unsigned char first, size_t size) {
        auto* out = static_cast<unsigned char*>(chunk.Map());
        ASSERT_NE(out, nullptr);
        for (size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(first + i);
        chunk.Unmap();
    }
    // The bytes the chunk holds, read back from GL for a buffer object.
    static std::vector<unsigned char> contents(BufferChunk& chunk, size_t size) {
        std::vector<unsigned char> bytes(size);
        // GL reads from whatever buffer is bound to the target, so the chunk is bound first. That
        // can change both the bind record and bindCalls, so tests that count reset them after
        // using this.
        if (chunk.isVBO) {
            chunk.Bind();
            glGetBufferSubDataARB(chunk.target, 0, static_cast<GLsizeiptrARB>(size), bytes.data());
        } else {
            std::memcpy(bytes.data(), chunk.Offset(0), size);
        }
        return bytes;
    }
    static GLint boundBuffer(GLenum binding) {
        // Starts at -1 so that a query that wrote nothing can't pass for buffer 0, meaning none
        // bound.
        GLint name = -1;
        glGetIntegerv(binding, &name);
        return name;
    }
};

// Must follow the same formula as fill, whose output it is compared with.
std::vector<unsigned char> sequence(unsigned char first, size_t size) {
    std::vector<unsigned char> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = static_cast<unsigned char>(first + i);
    return v;
}

}  // namespace

TEST_F(BufferChunkTest, SystemMemoryChunksNeverTouchTheBufferBinding) {
    auto chunk = make(0, 64, false);
    EXPECT_FALSE(chunk->isVBO);
    EXPECT_EQ(chunk->id, 0u);
    ASSERT_NE(chunk->memory, nullptr);
    EXPECT_EQ(chunk->target, static_cast<GLenum>(GL_ARRAY_BUFFER_ARB));
    fill(*chunk, 10, 64);
    EXPECT_EQ(chunk->Map(), chunk->memory);
    EXPECT_EQ(chunk->Offset(5), chunk->memory + 5);
    EXPECT_EQ(contents(*chunk, 64), sequence(10, 64));
    // SetUp left no buffer bound, so Offset on client memory has nothing to unbind and issues no
    // bind.
    EXPECT_EQ(bindCalls, 0);
    EXPECT_EQ(BufferChunk::bound(0), nullptr);
}

TEST_F(BufferChunkTest, BufferObjectChunksHoldTheirDataAndBindOnce) {
    auto vertices = make(0, 128, true);
    auto indices = make(1, 32, true);
    ASSERT_TRUE(vertices->isVBO);
    ASSERT_TRUE(indices->isVBO);
    EXPECT_NE(vertices->id, 0u);
    EXPECT_EQ(vertices->memory, nullptr);
    EXPECT_EQ(indices->target, static_cast<GLenum>(GL_ELEMENT_ARRAY_BUFFER_ARB));
    fill(*vertices, 1, 128);
    fill(*indices, 200, 32);
    EXPECT_EQ(contents(*vertices, 128), sequence(1, 128));
    EXPECT_EQ(contents(*indices, 32), sequence(200, 32));

    // Filling and reading back have bound both chunks, so the record is cleared before counting;
    // otherwise the first Bind could be skipped as already done.
    BufferChunk::UnbindAll();
    bindCalls = 0;
    vertices->Bind();
    vertices->Bind();
    // For a buffer object the returned pointer is the byte offset itself, not an address to
    // dereference. The chunk is already bound, so the call adds nothing to the count.
    EXPECT_EQ(vertices->Offset(16), reinterpret_cast<const void*>(16));
    indices->Bind();
    indices->Offset(4);
    // One bind per chunk; each kind has its own record, so binding the
    // indices left the vertices bound.
    EXPECT_EQ(bindCalls, 2);
    EXPECT_EQ(BufferChunk::bound(0), vertices.get());
    EXPECT_EQ(BufferChunk::bound(1), indices.get());
    EXPECT_EQ(boundBuffer(GL_ARRAY_BUFFER_BINDING_ARB), static_cast<GLint>(vertices->id));
    EXPECT_EQ(boundBuffer(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB), static_cast<GLint>(indices->id));

    bindCalls = 0;
    BufferChunk::UnbindAll();
    // Both kinds had a chunk bound, so clearing them takes one bind to 0 for each.
    EXPECT_EQ(bindCalls, 2);
    EXPECT_EQ(BufferChunk::bound(0), nullptr);
    EXPECT_EQ(BufferChunk::bound(1), nullptr);
    EXPECT_EQ(boundBuffer(GL_ARRAY_BUFFER_BINDING_ARB), 0);
}

TEST_F(BufferChunkTest, MixedKindsSwitchWithOneBindAndTakeDataFromTheRightPlace) {
    auto vbo = make(0, 48, true);
    auto other = make(0, 48, true);
    auto client = make(0, 48, false);
    ASSERT_TRUE(vbo->isVBO);
    ASSERT_FALSE(client->isVBO);
    // The three chunks start at 50, 150 and 100, so byte 8 reads 58, 158 or 108 and tells which
    // one the data came from.
    fill(*vbo, 50, 48);
    fill(*other, 150, 48);
    fill(*client, 100, 48);
    BufferChunk::UnbindAll();

    // The rows depend on their order, since a use costs a bind only when the previous row left
    // something else bound. Row 3 needs one to drop to buffer 0, and row 4 needs none because 0 is
    // already in place.
    struct Step {
        BufferChunk* chunk;
        int binds;           // GL binds this use issues
        GLint bufferAfter;   // what GL has bound afterwards
    } steps[] = {
        {vbo.get(), 1, static_cast<GLint>(vbo->id)},
        {vbo.get(), 0, static_cast<GLint>(vbo->id)},
        {client.get(), 1, 0},  // back to client memory: buffer 0
        {client.get(), 0, 0},
        {vbo.get(), 1, static_cast<GLint>(vbo->id)},
        {other.get(), 1, static_cast<GLint>(other->id)},
        {client.get(), 1, 0},
        {other.get(), 1, static_cast<GLint>(other->id)},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        bindCalls = 0;
        const void* pointer = s.chunk->Offset(8);
        EXPECT_EQ(bindCalls, s.binds) << "step " << i;
        EXPECT_EQ(boundBuffer(GL_ARRAY_BUFFER_BINDING_ARB), s.bufferAfter) << "step " << i;
        // The record names buffer objects only; after a client memory chunk it is null, matching
        // GL's buffer 0.
        EXPECT_EQ(BufferChunk::bound(0), s.chunk->isVBO ? s.chunk : nullptr) << "step " << i;
        if (s.chunk->isVBO) {
            // An offset into the bound buffer: its bytes are the chunk's own.
            unsigned char byte = 0;
            glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, reinterpret_cast<GLintptrARB>(pointer), 1, &byte);
            EXPECT_EQ(byte, s.chunk == vbo.get() ? 58 : 158) << "step " << i;
        } else {
            EXPECT_EQ(*static_cast<const unsigned char*>(pointer), 108) << "step " << i;
        }
    }
}

TEST_F(BufferChunkTest, DeletingTheBoundChunkForgetsIt) {
    // The second chunk exists before the first is destroyed, so the later Bind tests the record
    // alone, with no construction in between.
    auto second = make(0, 16, true);
    auto first = make(0, 16, true);
    first->Bind();
    ASSERT_EQ(BufferChunk::bound(0), first.get());
    first.reset();
    EXPECT_EQ(BufferChunk::bound(0), nullptr);
    // A record still pointing at the destroyed chunk would be dangling; with it cleared, binding
    // the second chunk issues exactly one call.
    bindCalls = 0;
    second->Bind();
    EXPECT_EQ(bindCalls, 1);
}

TEST_F(BufferChunkTest, RefusedBufferObjectFallsBackToSystemMemory) {
    // The refusing hook is in place just while the chunk is constructed, so later uploads reach
    // the driver unchanged.
    __glewBufferDataARB = refusingBufferData;
    test::markLog();
    auto chunk = make(0, 32, true);
    __glewBufferDataARB = realBufferData;
    // The whole list is compared, so an extra log line would fail as well as a missing one.
    EXPECT_EQ(test::linesSinceMark(),
              std::vector<std::string>{
                  "ERROR: Could not create Vertex Buffer in system memory! Falling back to Vertex Array."});
    EXPECT_FALSE(chunk->isVBO);
    EXPECT_EQ(chunk->id, 0u);
    ASSERT_NE(chunk->memory, nullptr);
    EXPECT_EQ(BufferChunk::bound(0), nullptr);
    // The refused upload raised a GL error, and GL keeps it until someone reads it. Finding none
    // here shows the constructor consumed it, so it can't surface in an unrelated later check.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The fallback chunk has to work like one requested in system memory: 32 bytes, 7 to 38,
    // written through Map and read back through Offset.
    fill(*chunk, 7, 32);
    EXPECT_EQ(contents(*chunk, 32), sequence(7, 32));
}
