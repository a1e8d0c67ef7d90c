// The map's guides: switches for the scale bar, the compass and the colour
// legend. Until one is switched it follows the map (on over a map placed on
// the Earth, off over others); a switch prints as every other switch does.
#include <string>

#include "app/MapOverlays.h"
#include "app/commands/CommandShapes.h"
#include "console/Console.h"

namespace {

class GuideCommand : public BasicCommand {
public:
    GuideCommand(const char* commandName, const char* label, MapGuide guide) : label_(label), guide_(guide) {
        declare(commandName, {});
    }
    void Execute(std::string*) override {
        bool on = guideShown(guide_);
        Console::Toggle(&on, label_);
        chooseGuide(guide_, on);
        // A legend that cannot be drawn says why where it was asked for.
        if (on && guide_ == MapGuide::Legend) {
            const Legend& legend = currentLegend();
            if (!legend.message.empty()) Console::Print(legend.message + "\n");
        }
    }

private:
    const char* label_;
    MapGuide guide_;
};

GuideCommand cmddrawscale("drawscale", "Scale bar", MapGuide::Scale);
GuideCommand cmddrawcompass("drawcompass", "Compass", MapGuide::Compass);
GuideCommand cmddrawlegend("drawlegend", "Legend", MapGuide::Legend);

}  // namespace
