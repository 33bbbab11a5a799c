// The overlay window's page: a quiet pill with the logo until the recording
// controls move in.
export function OverlayApp() {
  return (
    <div className="overlay-pill" title="Corvane">
      <img src="/logo.png" alt="Corvane" width={22} height={22} draggable={false} />
    </div>
  );
}
