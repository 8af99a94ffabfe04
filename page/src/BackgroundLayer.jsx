// The picture and vignette carry the drag mark too; the content layer covers them. Decoration
// only: screen readers pass over it.
export default function BackgroundLayer() {
  return (
    <div className="background-layer" data-drovanta-drag-region="" aria-hidden="true">
      <img
        className="background-image"
        src="/background.png"
        alt=""
        draggable={false}
        data-drovanta-drag-region=""
      />
      <div className="gradient-overlay" data-drovanta-drag-region="" />
    </div>
  );
}
