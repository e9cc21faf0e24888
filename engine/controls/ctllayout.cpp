#include "engine/controls/ctllayout.h"

namespace Ui {

CLayout::SizeNode::SizeNode(uint32_t nodeType, uint32_t marginFlags)
    : m_dims{UNLIMITED, UNLIMITED}, m_marginFlags(marginFlags), m_nodeType(nodeType) {}
void CLayout::SizeNode::SetDims(const Vec2& dims, uint32_t dimsType) { (void)dims, (void)dimsType; }
void CLayout::SizeNode::SetMargins(float, float, float, float) {}
void CLayout::SizeNode::SetReserveHidden(bool) {}
float CLayout::SizeNode::SpaceSize() const { return 0; }
CLayout::CLayout() : m_nodes(64) {}
CLayout::~CLayout() {}
uint32_t CLayout::FilterMarginFlags(uint32_t flags) const { return flags; }
CLayout::SizeNode* CLayout::BeginColumn(uint32_t, uint32_t, bool) { return nullptr; }
CLayout::SizeNode* CLayout::BeginRow(uint32_t, uint32_t, bool) { return nullptr; }
CLayout::SizeNode* CLayout::AddFrame(int32_t, uint32_t, uint32_t, bool) { return nullptr; }
CLayout::SizeNode* CLayout::AddSpace(float, uint32_t, uint32_t) { return nullptr; }
void CLayout::End() {}
void CLayout::Clear() {}
Vec2 CLayout::CalcSize(const Vec2&) const { return {0, 0}; }
void CLayout::Arrange(const FrameRect&) const {}
void CLayout::ValidateMarginFlags(uint32_t) {}
uint32_t CLayout::PlaceToMarginFlags(uint32_t, uint32_t, bool) { return 0; }

}  // namespace Ui
