// The sampler's row of the module catalogue.
#include "modules/control/sampler/one_shot_sampler.h"
#include "modules/module_catalogue.h"

namespace {

constexpr MODULE_CLASS kSamplerRows[] = {
    {"RovUduz! MTS1", "ROVUDUZ-MTS1", "\\Samplers / Players\\", ModuleMenu::Generators, 0,
     MakeModule<TModule_OSMTS1>},
};

}  // namespace

namespace kd::catalogue {
std::span<const MODULE_CLASS> SamplerRows() { return kSamplerRows; }
}  // namespace kd::catalogue
