// The commands of "talmero panel" carried out on a details view: each command's answer and what it changed.
#include "PanelSession.h"
#include "ProbeCustomization.h"
#include "TestSupport.h"
#include <functional>

using PanelSession = ProbeDetailsView;

// Every case runs in order on one session, so later cases see what earlier ones did: "set
// Switch=on" comes first because the Count row is enabled only while the switch is on, and Count
// then clamps 200 to its maximum of 120.
TEST_F(PanelSession, CommandsChangeOnlyWhatTheySay)
{
    using talmero::cli::FPanelCommandResult;
    // The session drives the fixture's view, so its commands reach the probe customization laid
    // out there.
    talmero::cli::FPanelSession Session(*View);
    struct FCase
    {
        const char* Line;
        bool bOk;
        // The answer, or its beginning when it ends with "...".
        std::string Output;
        // A check run on the probe after the command; when it is null, the loop instead requires
        // that none of the probe's recorded fields changed.
        std::function<bool(const FProbeCustomization&)> Changed;
    };
    // Worked example: Bits starts at 1, so "set Menu=Two:on" sets bit 2, giving 3 and the label
    // "2/2"; Mode starts at 2, which no segment has, and "set Mode=3" selects the 高相 segment.
    const FCase Cases[] = {
        {"set Switch=on", true, "Switch | 开关 | [x]  \"●\" {green, Bold 12}",
         [](const FProbeCustomization& P) { return P.bSwitch; }},
        {"  set count = 200 ", true, "Count | 数量 | spin 120 (0..120)",
         [](const FProbeCustomization& P) { return P.Count == 120; }},
        {"set List=Beta", true, "List | 列表 | combo \"Beta\" {\"Alpha\" | \"Beta\"}",
         [](const FProbeCustomization& P) { return P.Picked == TEXT("Beta"); }},
        {"set Mode=3", true, "Mode | 模式 | segments 展平 [高相]",
         [](const FProbeCustomization& P) { return P.Mode == 3; }},
        {"set Menu=Two:on", true, "Menu | 菜单 | menu \"2/2\"",
         [](const FProbeCustomization& P) { return P.Bits == 3; }},
        {"press Go", true, "Go | 执行 | button[\"走\"]",
         [](const FProbeCustomization& P) { return P.Presses == 1; }},
        {"# a comment", true, "", nullptr},
        {"set Scale=wide", false, "row \"Scale\" takes a number, not \"wide\"", nullptr},
        {"set Hidden=1", false, "row \"Hidden\" is hidden", nullptr},
        {"press Hidden", false, "row \"Hidden\" is hidden", nullptr},
        {"set Nowhere=1", false, "no row \"Nowhere\"", nullptr},
        {"set Switch", false, "set takes Row=value, not \"Switch\"", nullptr},
        {"press Switch", false, "row \"Switch\" has no button", nullptr},
        {"set Go=1", false, "row \"Go\" is a button: press it", nullptr},
        {"jump", false, "unknown command \"jump\"...", nullptr},
        {"show", true, "Details of CameraComponent...", nullptr},
    };
    for (const FCase& C : Cases)
    {
        // A copy taken before the command, so the unchanged-field checks below compare against the
        // state the command started from.
        const FProbeCustomization Before = Probe();
        const FPanelCommandResult R = Session.Execute(C.Line);
        EXPECT_EQ(R.bOk, C.bOk) << C.Line;
        // A case ending in "..." is compared as a prefix, so "unknown command \"jump\"..." only
        // has to match `unknown command "jump"`; the length test keeps a bare "..." from becoming
        // an empty prefix.
        if (C.Output.size() > 3 && C.Output.ends_with("..."))
            EXPECT_TRUE(R.Output.starts_with(C.Output.substr(0, C.Output.size() - 3)))
                << C.Line << ": " << R.Output;
        else
            EXPECT_EQ(R.Output, C.Output) << C.Line;
        // No command in the table ends the session; only "quit" at the end does.
        EXPECT_FALSE(R.bQuit) << C.Line;
        // A case with a check tests only that check; any other field may change as a side effect.
        if (C.Changed)
            EXPECT_TRUE(C.Changed(Probe())) << C.Line;
        else
        {
            // Nothing the probe keeps changed.
            EXPECT_EQ(Probe().bSwitch, Before.bSwitch) << C.Line;
            EXPECT_EQ(Probe().Count, Before.Count) << C.Line;
            EXPECT_EQ(Probe().Scale, Before.Scale) << C.Line;
            EXPECT_EQ(Probe().Picked, Before.Picked) << C.Line;
            EXPECT_EQ(Probe().Mode, Before.Mode) << C.Line;
            EXPECT_EQ(Probe().Bits, Before.Bits) << C.Line;
            EXPECT_EQ(Probe().Presses, Before.Presses) << C.Line;
        }
    }

    // "render" answers with the directory it was given in RenderDir.
    const FPanelCommandResult Render = Session.Execute("render out/pictures");
    ASSERT_TRUE(Render.RenderDir.has_value());
    EXPECT_EQ(*Render.RenderDir, "out/pictures");
    // With no argument, RenderDir holds an empty string rather than no value, which keeps it apart
    // from commands that do not render.
    EXPECT_EQ(Session.Execute("render").RenderDir, std::optional<std::string>(""));
    // Run last because it is the only command that sets bQuit.
    EXPECT_TRUE(Session.Execute("quit").bQuit);
}
