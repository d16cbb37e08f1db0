// Light presets edited in the world: new light names, the world overlay's
// geometry and gizmo, and the light list and editor with their in-world picking
// and shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "preset_windows_kit.h"

namespace preset_lights_test {

using namespace Vesmer;
using fh_test::DrawnRect;
using fh_test::DrawnText;
using Shape = WorldOverlay::Shape;

// A right-handed perspective projection in the renderer's row-vector form:
// clip w = -view z.
Matrix4 perspective(float fovYDegrees, float aspect, float nearZ, float farZ) {
    // The tangent takes half the vertical angle, and degrees x pi / 360 is that half in radians.
    // For 90 degrees f is 1, so the picture's top edge lies one unit up at unit distance.
    const float f = 1.0f / std::tan(fovYDegrees * 3.14159265358979f / 360.0f);
    Matrix4 m;
    m[0][0] = f / aspect;
    m[1][1] = f;
    // Together with m[3][2] this maps depth to -1 at the near plane and 1 at the far one after the
    // divide by w. At view z = -near, clip z comes to -near and w to near.
    m[2][2] = (farZ + nearZ) / (nearZ - farZ);
    m[2][3] = -1.0f;
    m[3][2] = 2.0f * farZ * nearZ / (nearZ - farZ);
    return m;
}

Matrix4 orthographic(float width, float height, float nearZ, float farZ) {
    // The identity's last column stays, so w is 1 for a point at whatever depth and nothing
    // shrinks with distance.
    Matrix4 m = Matrix4::identity();
    m[0][0] = 2.0f / width;
    m[1][1] = 2.0f / height;
    m[2][2] = -2.0f / (farZ - nearZ);
    m[3][2] = -(farZ + nearZ) / (farZ - nearZ);
    return m;
}

// A camera at (0, 0, z) looking along -z.
Matrix4 cameraAt(float z) {
    // The view matrix moves the world the opposite way to the camera: with z = 10, the world
    // origin lands at view z -10, in front of the eye.
    return translationMatrix({0.0f, 0.0f, -z});
}

// An 800 x 600 picture of a camera at (0, 0, 10) with 90 degrees: at depth 10,
// world x 1 is 0.075 of the half width from the middle.
WorldOverlay::FrameInput tenUnitsBack() {
    // The viewport's corner and the mouse keep their defaults; tests that need them set them on
    // the returned copy before `beginFrame`.
    WorldOverlay::FrameInput input;
    input.view = cameraAt(10.0f);
    input.projection = perspective(90.0f, 800.0f / 600.0f, 1.0f, 1000.0f);
    input.viewportWidth = 800.0f;
    input.viewportHeight = 600.0f;
    return input;
}

std::map<std::string, LightEntry> lightsNamed(std::initializer_list<const char*> names) {
    std::map<std::string, LightEntry> lights;
    // Indexing the map is what inserts a default entry, so a name given twice still makes one
    // light.
    for (const char* name : names) lights[name];
    return lights;
}

TEST(LightNames, CountUpOrAppendAThreeDigitSuffix) {
    struct Row {
        std::vector<const char*> taken;
        const char* base;
        const char* expected;
    };
    // Trailing digits count up and keep their width until they overflow it: 09 gives 10, 99 gives
    // 100. Taken numbers are passed over, as with x1 to x4. A base without digits gets _000
    // upwards. The base need not be taken itself: point_00 gives point_01 from an empty map too. A
    // base of digits alone is the odd case: 9 gives 0, and once 0 is taken, the suffix form 9_000.
    const Row rows[] = {
        {{}, "point_00", "point_01"},
        {{"point_00"}, "point_00", "point_01"},
        {{}, "point_09", "point_10"},
        {{}, "a99", "a100"},
        {{}, "lamp", "lamp_000"},
        {{"lamp_000", "lamp_001"}, "lamp", "lamp_002"},
        {{}, "9", "0"},
        {{"0"}, "9", "9_000"},
        {{"point_03"}, "point_02", "point_04"},
        {{"x1", "x2", "x3"}, "x1", "x4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.base);
        std::map<std::string, LightEntry> lights;
        for (const char* name : row.taken) lights[name];
        EXPECT_EQ(makeUniqueName(lights, row.base), row.expected);
    }
    // Fills l_000 to l_999, so every three-digit suffix is used up and the search has to go on
    // past them.
    std::map<std::string, LightEntry> many;
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "l_%03d", i);
        many[name];
    }
    EXPECT_EQ(makeUniqueName(many, "l"), "l_1000") << "four digits from a thousand on";
}

TEST(WorldOverlayGeometry, RaySphereHitsAndMisses) {
    const OverlayRay ray{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
    struct Row {
        const char* what;
        OverlaySphere sphere;
        bool hit;
    };
    // Hits depend on the ray's closest approach to the centre: 0.999 is inside a radius of 1, 1.5
    // is not. The sphere behind would be hit by an endless line, so that row pins the ray to one
    // direction. The origin inside a sphere counts as a hit, here 0.71 from the centre.
    const Row rows[] = {
        {"ahead on the ray", {{0.0f, 0.0f, -10.0f}, 1.0f}, true},
        {"ahead, grazed", {{0.0f, 0.999f, -10.0f}, 1.0f}, true},
        {"ahead, missed", {{0.0f, 1.5f, -10.0f}, 1.0f}, false},
        {"behind the origin", {{0.0f, 0.0f, 10.0f}, 1.0f}, false},
        {"around the origin", {{0.0f, 0.5f, 0.5f}, 1.0f}, true},
        {"off to the side, near", {{3.0f, 0.0f, -1.0f}, 1.0f}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(intersects(ray, row.sphere), row.hit);
    }
}

TEST(WorldOverlayGeometry, PixelsToWorldSizes) {
    WorldOverlay world;
    // 90 degrees: the view is 2 units high at unit distance; 10 units away, 60
    // pixels of 600 are a tenth of 20.
    WorldOverlay::FrameInput input = tenUnitsBack();
    world.beginFrame(input);
    EXPECT_FALSE(world.orthographic());
    EXPECT_NEAR(world.pixelsToWorldSize({0.0f, 0.0f, 0.0f}, 60.0f), 2.0f, 1e-5f);
    // The point is 6 across and 8 ahead of the camera, so its distance is 10 while its depth is 8.
    // Sizing by depth would give 1.6 instead of 2.
    EXPECT_NEAR(world.pixelsToWorldSize({6.0f, 0.0f, 2.0f}, 60.0f), 2.0f, 1e-5f) << "distance, not depth";
    EXPECT_EQ(world.viewOrigin(), (Float3{0.0f, 0.0f, 10.0f}));
    // The view direction points from the scene back to the viewer, opposite to where the camera
    // looks. Code that places something ahead of the camera has to subtract it.
    EXPECT_EQ(world.viewDirection(), (Float3{0.0f, 0.0f, 1.0f}));
    // (1, 1, 0) is 10 ahead: ndc (0.75 / 10, 1 / 10), so pixel (430, 270).
    float x = 0.0f, y = 0.0f;
    // A failed projection stops the test here, since the pixel checks below would only read the
    // zeros that x and y start with.
    ASSERT_TRUE(world.projectToScreen({1.0f, 1.0f, 0.0f}, x, y));
    EXPECT_NEAR(x, 430.0f, 1e-3f);
    EXPECT_NEAR(y, 270.0f, 1e-3f);
    EXPECT_FALSE(world.projectToScreen({0.0f, 0.0f, 20.0f}, x, y)) << "behind the camera";

    // Orthographic: the view is 200 units high wherever the point is.
    input.projection = orthographic(300.0f, 200.0f, 1.0f, 1000.0f);
    // The same overlay starts a second frame, so the new projection has to replace everything
    // derived from the perspective one.
    world.beginFrame(input);
    EXPECT_TRUE(world.orthographic());
    // 60 of 600 pixels is a tenth of the 200-unit height, so 20 for both points, although one of
    // them lies far down the view and the other near the camera.
    EXPECT_NEAR(world.pixelsToWorldSize({0.0f, 0.0f, -500.0f}, 60.0f), 20.0f, 1e-4f);
    EXPECT_NEAR(world.pixelsToWorldSize({0.0f, 0.0f, 5.0f}, 60.0f), 20.0f, 1e-4f);
}

TEST(WorldOverlayGeometry, TheCursorRayRunsThroughTheMouse) {
    WorldOverlay world;
    WorldOverlay::FrameInput input = tenUnitsBack();
    // A viewport away from the window's corner shows that the mouse is taken relative to it: (560
    // - 100) / 800 and (200 - 50) / 600 give the ndc below, with y turned over because pixels
    // count downwards.
    input.viewportX = 100.0f;
    input.viewportY = 50.0f;
    // Pixel (560, 200) is ndc (0.15, 0.5): at depth 10 that is x 0.15 x 10 / 0.75
    // = 2 and y 5.
    input.mouseX = 560.0f;
    input.mouseY = 200.0f;
    world.beginFrame(input);
    const OverlayRay& ray = world.cursorRay();
    EXPECT_EQ(ray.origin, (Float3{0.0f, 0.0f, 10.0f}));
    // The ray passes through (2, 5, -10) relative to the camera. Dividing by this length gives the
    // unit direction that `cursorRay` must return.
    const float length = std::sqrt(4.0f + 25.0f + 100.0f);
    EXPECT_NEAR(ray.direction.x, 2.0f / length, 1e-5f);
    EXPECT_NEAR(ray.direction.y, 5.0f / length, 1e-5f);
    EXPECT_NEAR(ray.direction.z, -10.0f / length, 1e-5f);
}

TEST(WorldOverlayGeometry, DraggingTheXHandleMovesOnlyX) {
    WorldOverlay world;
    WorldOverlay::FrameInput input = tenUnitsBack();
    const WorldOverlay::Id id = WorldOverlay::makeId("GizmoPosition");
    Float3 position;
    // The x handle runs from pixel 400 to 464 along row 300; world x 1 is at pixel
    // 400 + 0.075 x 400 = 430.
    const auto frame = [&](float mouseX, bool down) {
        // The mouse has to be in the input before `beginFrame`, because the gizmo works from the
        // state that call takes in. The result tells whether this frame changed `position`, which
        // carries over from one call to the next.
        input.mouseX = mouseX;
        input.mouseY = 300.0f;
        input.mouseDown = down;
        world.beginFrame(input);
        return world.gizmoTranslation(id, position);
    };
    // A frame with the button up comes first, so the next one is seen as a fresh press on the
    // handle.
    EXPECT_FALSE(frame(430.0f, false));
    // The press claims the gizmo but moves nothing; it only fixes the point that later frames
    // measure from.
    EXPECT_FALSE(frame(430.0f, true));
    EXPECT_EQ(world.activeId(), id);
    // Pixel 460 is world x 2 on the axis: the point under the mouse moved by 1.
    EXPECT_TRUE(frame(460.0f, true));
    // The drag adds the mouse's travel to the position. Snapping the origin to the mouse would
    // give 2 here.
    EXPECT_NEAR(position.x, 1.0f, 1e-4f);
    EXPECT_EQ(position.y, 0.0f);
    EXPECT_EQ(position.z, 0.0f);
    EXPECT_FALSE(frame(460.0f, false));
    EXPECT_EQ(world.activeId(), 0u);
    EXPECT_FALSE(frame(700.0f, false));
    EXPECT_NEAR(position.x, 1.0f, 1e-4f) << "released, the mouse moves nothing";

    // Pressed away from every handle: no drag.
    frame(600.0f, false);
    // The origin is now at pixel 430 and its handle ends near 494, so 600 is clear of it. The
    // button stays down in the next frame to show that a press begun elsewhere cannot turn into a
    // drag.
    EXPECT_FALSE(frame(600.0f, true));
    EXPECT_FALSE(frame(650.0f, true));
    EXPECT_EQ(world.activeId(), 0u);
}

TEST(WorldOverlayGeometry, ASpotConeIsTwentyCirclesAlongTheDirection) {
    WorldOverlay world;
    // The values checked below come from the arguments and the colour set next, so a default frame
    // without a camera is enough.
    world.beginFrame({});
    world.setColor({1.0f, 0.6f, 0.6f, 1.0f});
    const Float3 position{1.0f, 2.0f, 3.0f}, direction{0.0f, -2.0f, 0.0f};
    drawSpotCone(world, position, direction, -0.5f);
    // Half-angle 60 degrees: step = |direction| x tan 60 x 0.15.
    const float step = 2.0f * std::sqrt(3.0f) * 0.15f;
    const std::vector<WorldOverlay::Primitive>& circles = world.primitives();
    // Must stop the test on failure, since the loop indexes the circles up to 19.
    ASSERT_EQ(circles.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(circles[i].shape, Shape::Circle);
        EXPECT_NEAR(circles[i].radius, step * static_cast<float>(i), 1e-5f);
        // Centres advance by 0.15 of the direction's length of 2, so 0.3 each, and circle 0 is a
        // point at the light itself. The last one is at y -3.7 with a radius of about 9.87.
        EXPECT_NEAR(circles[i].center.y, 2.0f - 0.3f * static_cast<float>(i), 1e-5f);
        EXPECT_EQ(circles[i].center.x, 1.0f);
        // The axis is the direction as passed in, length 2 and not normalised.
        EXPECT_EQ(circles[i].axis, direction);
        EXPECT_EQ(circles[i].color, (Float4{1.0f, 0.6f, 0.6f, 1.0f}));
    }
}

// Drives the light windows through simulated mouse and keyboard frames, then checks the preset
// data, the selection and the primitives left in `world`. Controls are found by their drawn text,
// so the tests hold no window coordinates; only points in the picture are given in pixels.
class LightEditorTest : public fh_test::PresetWindowsTest {
protected:
    static constexpr const char* Window = "Light presets";

    void SetUp() override {
        PresetWindowsTest::SetUp();
        // The picture is a 200-pixel square around pixel (790, 510), between the
        // windows; the camera at (0, 0, 100) looks along -z with 90 degrees.
        view.view = cameraAt(100.0f);
        // At the origin's depth of 100 the picture is 200 units across, so one world unit there is
        // one pixel.
        view.projection = perspective(90.0f, 1.0f, 1.0f, 1000.0f);
        view.viewportX = 690.0f;
        view.viewportY = 410.0f;
        view.viewportWidth = 200.0f;
        view.viewportHeight = 200.0f;
    }

    std::string list() const { return std::string(Window) + "/##list"; }
    std::string editor() const { return std::string(Window) + "/##editor"; }
    // The first call creates the preset, and later calls return the same entry, so a test must
    // call this before `open` looks for its header.
    PresetLights& preset() { return libraries.lights.presets["p"]; }
    // Opens the preset's header in the list.
    void open() {
        settle();
        ui.click(ui.requireWhole("p", list()), drawer());
    }
    // Sets the selection directly, without a click, so a test can begin at the editor with the
    // list still closed.
    void select(const char* light) {
        editors.lights.selectedPresetName = "p";
        editors.lights.selectedLightName = light;
    }
    // A negative `pixels` counts every width. Otherwise the width must match exactly, which tells
    // the gizmo's 4-pixel lines from the 5-pixel spot line.
    size_t count(Shape shape, float pixels = -1.0f) const {
        size_t n = 0;
        for (const WorldOverlay::Primitive& p : world.primitives()) {
            n += p.shape == shape && (pixels < 0.0f || p.pixels == pixels) ? 1 : 0;
        }
        return n;
    }
    // The last run in the list that is exactly `what`.
    DrawnText lastWhole(const std::string& what) const {
        DrawnText last;
        for (const DrawnText& drawn : ui.texts()) {
            if (drawn.window.starts_with(list()) && drawn.text == what) last = drawn;
        }
        // This does not stop the test: the caller gets an empty text back and goes on.
        EXPECT_FALSE(last.text.empty()) << what;
        return last;
    }
    // Finds an input by its label: the first frame on the label's line is taken as the field. A
    // missing label or frame is reported, and an empty rectangle is returned.
    DrawnRect fieldOf(const std::string& label) {
        const std::optional<DrawnText> found = ui.findWhole(label, editor());
        EXPECT_TRUE(found.has_value()) << label << "\n" << ui.dump();
        const std::vector<DrawnRect> frames = found ? ui.framesOnLineOf(*found) : std::vector<DrawnRect>{};
        EXPECT_FALSE(frames.empty()) << label;
        return frames.empty() ? DrawnRect{} : frames.front();
    }
};

TEST_F(LightEditorTest, NewLightsAreCountedAheadOfTheView) {
    preset();
    open();
    const DrawnText button = ui.requireWhole("New", list());
    ui.click(button, drawer());
    ASSERT_EQ(preset().lights.count("point_01"), 1u);
    const LightEntry& light = preset().lights.at("point_01");
    EXPECT_TRUE(light.enabled);
    // The camera is at z 100 and the view direction is +z, so 100 - 150 puts the light at -50, in
    // front of the camera and beyond the world origin.
    EXPECT_EQ(light.description.position, (Float3{0.0f, 0.0f, -50.0f})) << "the origin less 150 x (0, 0, 1)";
    EXPECT_EQ(light.description.pointRadius, 15.0f);
    EXPECT_EQ(light.description.direction, (Float3{0.0f, -1.0f, 0.0f}));
    EXPECT_EQ(light.description.attenuationRadius, 500.0f);
    EXPECT_EQ(editors.lights.selectedPresetName, "p");
    EXPECT_EQ(editors.lights.selectedLightName, "point_01");
    // The button is looked up again instead of reusing `button`, as the list has gained a light
    // since. With point_01 taken, the count goes on to point_02.
    ui.click(ui.requireWhole("New", list()), drawer());
    EXPECT_EQ(preset().lights.count("point_02"), 1u);
    EXPECT_EQ(editors.lights.selectedLightName, "point_02");
}

TEST_F(LightEditorTest, DuplicateCopiesAndDeleteEmptiesTheSelection) {
    preset().lights = lightsNamed({"point_02", "point_03"});
    // Values set apart on the source make the comparison below tell a copy from a newly made
    // default light.
    preset().lights["point_02"].enabled = false;
    preset().lights["point_02"].description.pointRadius = 33.0f;
    select("point_02");
    open();
    click("Duplicate", list());
    // The copy's name counts up from point_02 and passes over point_03, which is taken.
    ASSERT_EQ(preset().lights.count("point_04"), 1u);
    EXPECT_EQ(preset().lights.at("point_04"), preset().lights.at("point_02"));
    EXPECT_EQ(editors.lights.selectedLightName, "point_04");

    ui.click(lastWhole("Delete"), drawer());  // the light's, below the preset's row button
    EXPECT_EQ(preset().lights.count("point_04"), 0u);
    // Deleting clears the preset's name as well as the light's; the selection does not move to a
    // neighbouring light.
    EXPECT_TRUE(editors.lights.selectedPresetName.empty());
    EXPECT_TRUE(editors.lights.selectedLightName.empty());
    EXPECT_FALSE(ui.shows("Position", editor())) << "nothing to edit";
    // Both buttons are disabled now.
    const size_t lights = preset().lights.size();
    ui.click(ui.requireWhole("Duplicate", list()), drawer());
    ui.click(lastWhole("Delete"), drawer());
    EXPECT_EQ(preset().lights.size(), lights);
}

TEST_F(LightEditorTest, RenamingTakesEffectPerKeystrokeAndRefusesBadNames) {
    preset().lights = lightsNamed({"point_01", "point_02"});
    // A marker value that must travel with the entry while its map key changes.
    preset().lights["point_01"].description.shadowOffset = 42.0f;
    select("point_01");
    settle();
    replaceText(fieldOf("Name"), "");
    EXPECT_TRUE(ui.shows("Please enter a valid name.", editor()));
    // The empty text stays in the field with its message, while the light keeps its last valid
    // name.
    EXPECT_EQ(preset().lights.count("point_01"), 1u);
    EXPECT_EQ(editors.lights.selectedLightName, "point_01");
    const char* const names[] = {"s", "su", "sun"};
    const char* const keys[] = {"s", "u", "n"};
    // Each key gives a valid name, so the light is moved to a new map key and the selection
    // follows at once. The size staying at 2 shows that the previous key is removed each time.
    for (int i = 0; i < 3; ++i) {
        ui.type(keys[i], drawer());
        EXPECT_EQ(editors.lights.selectedLightName, names[i]);
        EXPECT_EQ(preset().lights.count(names[i]), 1u);
        EXPECT_EQ(preset().lights.size(), 2u);
    }
    EXPECT_EQ(preset().lights.at("sun").description.shadowOffset, 42.0f);

    // Another light's name, typed in one frame, is refused.
    replaceText(fieldOf("Name"), "point_02");
    EXPECT_TRUE(ui.shows("That name is already being used.", editor()));
    // Typed key by key, the beginnings p, po and so on would each have been accepted as names
    // first, and the light would no longer be called sun.
    EXPECT_EQ(preset().lights.count("sun"), 1u);
    EXPECT_EQ(editors.lights.selectedLightName, "sun");
}

TEST_F(LightEditorTest, ShowingALongNameDoesNotRenameTheLight) {
    // Far longer than a usual name, so an edit field that holds less of it must not write its
    // shortened text back as a rename.
    const std::string longName(300, 'q');
    preset().lights = lightsNamed({longName.c_str()});
    select(longName.c_str());
    settle();
    ui.click(fieldOf("Name"), drawer());  // into the field, nothing typed
    settle();
    EXPECT_EQ(preset().lights.count(longName), 1u);
    EXPECT_EQ(editors.lights.selectedLightName, longName);
}

TEST_F(LightEditorTest, TheSpotMaximumPullsTheFalloffDown) {
    // A map's references stay valid while other entries come and go, so `light` can be read again
    // after the frames below.
    LightEntry& light = preset().lights["spot"];
    light.description.spotFalloffCosine = 0.5f;
    select("spot");
    settle();
    // 0.005 a pixel: 150 pixels to the left take the maximum from 1 to 0.25.
    const DrawnRect field = fieldOf("Spot maximum cosine");
    ui.drag(field.centerX(), field.centerY(), field.centerX() - 150.0f, field.centerY(), drawer());
    EXPECT_NEAR(light.description.spotMaxCosine, 0.25f, 1e-4f);
    // The falloff started at 0.5, above the new maximum of 0.25, and must be lowered to exactly
    // that value: it may not exceed the maximum.
    EXPECT_EQ(light.description.spotFalloffCosine, light.description.spotMaxCosine);
}

TEST_F(LightEditorTest, AClickHittingTwoLightsSelectsTheLaterAndSkipsTheGizmoOnce) {
    // Both on the ray through the picture's middle; "b" is the farther one.
    preset().lights["a"].description.position = {0.0f, 0.0f, 0.0f};
    // The later light in the map's name order wins the pick. As it is also the farther one,
    // choosing the nearest hit would select "a" and fail.
    preset().lights["b"].description.position = {0.0f, 0.0f, -20.0f};
    open();
    ui.moveMouse(790.0f, 510.0f);
    // Hovering needs a frame of its own before the button goes down; nothing is selected yet, so
    // the markers are the only primitives.
    ui.frame(drawer());
    EXPECT_EQ(count(Shape::FilledSphere), 2u) << "both markers drawn";
    for (const WorldOverlay::Primitive& marker : world.primitives()) {
        EXPECT_EQ(marker.color.w, 1.0f) << "hovered";
        EXPECT_TRUE(marker.sorted);
    }
    ui.setMouseDown(true);
    ui.frame(drawer());
    EXPECT_EQ(editors.lights.selectedPresetName, "p");
    EXPECT_EQ(editors.lights.selectedLightName, "b");
    EXPECT_EQ(count(Shape::Line, 4.0f), 0u) << "no gizmo in the frame of the pick";
    EXPECT_EQ(count(Shape::WireSphere), 3u) << "the light's three spheres are drawn";
    // The flag is used up within the frame of the pick, which lets the gizmo return in the next
    // one.
    EXPECT_FALSE(editors.lights.skipGizmoOnce);
    // The button is still held, and the gizmo now appears right under the mouse. It must not take
    // that old press for a drag, which the unchanged position below confirms.
    ui.frame(drawer());
    EXPECT_EQ(count(Shape::Line, 4.0f), 3u) << "the gizmo's three handles";
    ui.setMouseDown(false);
    ui.frame(drawer());
    EXPECT_EQ(preset().lights.at("b").description.position, (Float3{0.0f, 0.0f, -20.0f}));

    // Away from both: half alpha, and a click there picks nothing.
    ui.moveMouse(720.0f, 430.0f);
    ui.frame(drawer());
    for (const WorldOverlay::Primitive& p : world.primitives()) {
        // "b" is still selected, so its spheres and gizmo are among the primitives and have to be
        // left out.
        if (p.shape == Shape::FilledSphere) {
            EXPECT_EQ(p.color.w, 0.5f);
        }
    }
    ui.click(720.0f, 430.0f, drawer());
    EXPECT_EQ(editors.lights.selectedLightName, "b");
    EXPECT_EQ(count(Shape::Line, 4.0f), 3u);
}

TEST_F(LightEditorTest, SpotShapesFollowTheCosines) {
    LightEntry& light = preset().lights["l"];
    light.description.direction = {0.0f, -2.0f, 0.0f};
    select("l");
    struct Row {
        const char* what;
        float falloff;
        float maximum;
        size_t lines;    // the spot line
        size_t circles;  // the cones'
    };
    // A falloff below 1 brings the line, and each cosine below 0 brings a cone of 20 circles. That
    // gives 20 when only the falloff is negative and 40 when both are.
    const Row rows[] = {
        {"cosines of 1", 1.0f, 1.0f, 0, 0},
        {"a falloff of 0.5: the line only", 0.5f, 1.0f, 1, 0},
        {"a falloff of -0.5 under a maximum of 0.5: its cone", -0.5f, 0.5f, 1, 20},
        {"both below 0: two cones", -0.75f, -0.5f, 1, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        light.description.spotFalloffCosine = row.falloff;
        light.description.spotMaxCosine = row.maximum;
        ui.frame(drawer());
        EXPECT_EQ(count(Shape::Line, 5.0f), row.lines);
        EXPECT_EQ(count(Shape::Circle), row.circles);
        // The list's header stays closed in this test, so no light markers add to the filled
        // spheres.
        EXPECT_EQ(count(Shape::FilledSphere), row.lines) << "the line's end";
        // The maximum's cone red, then the falloff's green.
        std::vector<Float4> expected(row.circles == 40 ? 20 : 0, Float4{1.0f, 0.6f, 0.6f, 1.0f});
        // Growing the vector leaves its existing elements alone and fills only the new ones: at
        // 40, 20 red are followed by 20 green; at 20, all are green; at 0 it stays empty.
        expected.resize(row.circles, Float4{0.6f, 1.0f, 0.6f, 1.0f});
        std::vector<Float4> colors;
        for (const WorldOverlay::Primitive& p : world.primitives()) {
            if (p.shape == Shape::Circle) colors.push_back(p.color);
        }
        EXPECT_EQ(colors, expected);
    }
}

TEST_F(LightEditorTest, ABlackLightIsDrawnBlack) {
    LightEntry& light = preset().lights["dark"];
    light.description.diffuseColor = {0.0f, 0.0f, 0.0f};
    select("dark");
    // The open header is what brings the light's marker into the picture, next to the spheres of
    // the selected light.
    open();
    const Float4 black{0.0f, 0.0f, 0.0f, 1.0f};
    for (const WorldOverlay::Primitive& p : world.primitives()) {
        if (p.shape == Shape::WireSphere || p.shape == Shape::FilledSphere) {
            // Alpha is replaced by 1 on purpose, as it varies with the shape and hovering and only
            // the colour matters here.
            EXPECT_EQ((Float4{p.color.x, p.color.y, p.color.z, 1.0f}), black);
        }
    }
    // Without this count the loop above would also pass with no spheres drawn.
    EXPECT_EQ(count(Shape::WireSphere), 3u);
    // The marker in the middle of the picture, filled black at half alpha.
    const std::vector<uint32_t> colors = ui.vertexColors("##Background");
    EXPECT_NE(std::find(colors.begin(), colors.end(), IM_COL32(0, 0, 0, 128)), colors.end());
    for (uint32_t color : colors) {
        // The packed colour keeps alpha in its top byte, so the mask leaves red, green and blue.
        // Other colours may appear in the background, but not at the markers' alpha of 0x80, which
        // is 128.
        const uint32_t rgb = color & 0x00FFFFFFu;
        EXPECT_TRUE(rgb == 0 || (color >> 24) != 0x80) << std::hex << color;  // no coloured half-alpha marker
    }
}

} // namespace
