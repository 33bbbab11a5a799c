import { Icon } from "../components/Icon";
import { FAILURE_TITLE, type PipelineFailure } from "./rules";

interface PipelineFailureNoticeProps {
  failure: PipelineFailure;
  onRetry: () => void;
}

// Under the banner's place in the detail: why the meeting's last run failed,
// with the way to run that stage again. What was stored before stays below.
export function PipelineFailureNotice({ failure, onRetry }: PipelineFailureNoticeProps) {
  return (
    <div className="detail-failure" role="alert">
      <Icon name="alert-circle" size={18} className="detail-failure-icon" />
      <div className="detail-failure-body">
        <p className="detail-failure-title">{FAILURE_TITLE[failure.stage]}</p>
        <p className="detail-failure-message">{failure.message}</p>
      </div>
      <button type="button" className="button button-secondary detail-failure-retry" onClick={onRetry}>
        <Icon name="refresh" size={14} />
        Try again
      </button>
    </div>
  );
}
