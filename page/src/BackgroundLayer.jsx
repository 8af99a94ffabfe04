// The picture and vignette carry the drag mark too; the content layer covers them.
export default function BackgroundLayer() {
  return (
    <div className="background-layer" data-drovanta-drag-region="">
      <img
        className="background-image"
        src="/background.png"
        alt="Orbisal space background"
        draggable={false}
        data-drovanta-drag-region=""
      />
      <div className="gradient-overlay" data-drovanta-drag-region="" />
    </div>
  );
}
