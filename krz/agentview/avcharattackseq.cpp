// The attacks' look-up of a sequence's id by its index in the model (apart
// from avcharattack, whose constant-data header and the model object's
// header each define the texture slot count).
#include "engine/model/mdlseq.h"
#include "krz/agentview/avcharview.h"

namespace IAgentView {

uint32_t AvCharSequenceIdAt(HandleRec* model, int32_t index) {
  if (!model || index < 0) return 0xFFFFFFFFu;
  MdlSequenceQuery query = {};
  ModelQuerySequence(model, uint32_t(index), &query);
  return query.id;
}

}  // namespace IAgentView
