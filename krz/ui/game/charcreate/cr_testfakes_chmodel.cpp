// Recording forms of the character model and the character light for the
// creation tests of executables without the character screens: each model
// records its calls in CrFake().models under its number ("m1", "m2", ...).
#include <map>
#include <string>

#include "krz/ui/char/uichmodel.h"
#include "krz/ui/game/charcreate/cr_testfakes.h"
#include "krz/ui/uicharmodel.h"

namespace {
std::map<const UiChModel*, int> s_numbers;
void Record(const UiChModel* model, const std::string& line) {
  CrFake().models.push_back("m" + std::to_string(s_numbers[model]) + " " + line);
}
}  // namespace

UiChModel::UiChModel() {
  s_numbers[this] = ++CrFake().modelsMade;
  ++CrFake().liveModels;
}
UiChModel::~UiChModel() {
  s_numbers.erase(this);
  --CrFake().liveModels;
}
void UiChModel::AddRef() { ++m_refs; }
void UiChModel::Release() {
  if (--m_refs == 0) delete this;
}
uint32_t UiChModel::GetRefCount() const { return m_refs; }
void UiChModel::SetAppearance(uint32_t appearance) {
  m_appearance = appearance;
  Record(this, "appearance " + std::to_string(appearance));
}
void UiChModel::DressStarter(unsigned chapter, uint32_t colour) {
  Record(this, "dress " + std::to_string(chapter) + " " + std::to_string(colour));
}
void UiChModel::Update(float, TArray<HGrModel>* out) {
  Record(this, "update");
  for (HGrModel model : CrFake().rendered) out->Add(model);
}
void UiChModel::GetActionPoints(uint32_t, TArray<float>* positions, TArray<float>* directions) {
  for (float value : CrFake().lookPoints) {
    positions->Add(value);
    directions->Add(0);
  }
}

void UiCharLightAcquire() { ++CrFake().lightRefs; }
void UiCharLightRelease() { --CrFake().lightRefs; }
void UiCharLightApply(uint32_t count, const HGrModel*) {
  CrFake().models.push_back("light apply " + std::to_string(count));
}
