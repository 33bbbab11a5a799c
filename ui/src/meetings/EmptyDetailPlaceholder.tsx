export function EmptyDetailPlaceholder() {
  return (
    <div className="empty-detail">
      <img className="empty-detail-art" src="/illustration.png" alt="" draggable={false} />
      <h2 className="empty-detail-title">Select a meeting</h2>
      <p className="empty-detail-text">Choose a meeting from the sidebar to view details</p>
    </div>
  );
}
